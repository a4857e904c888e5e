/*
 * Looks up titles in one record; get_score may add an entry.
 */
#include "profiles/Score.hh"

float Score::get_score(const std::string& title) {
  if (scores.empty()) return -1.0f;
  return scores[title];
}

int Score::count(const std::string& title) const { return scores.count(title) ? 1 : 0; }
