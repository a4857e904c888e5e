#pragma once

#include <map>
#include <string>

// The named scores of one model at one residue position, e.g. "AP_RDS" -> -1.0.
class Score {
public:
  Score() = default;
  Score(const std::string& title, float value) : scores{{title, value}} {}

  // Both store value under title, inserting or overwriting.
  void append(const std::string& title, float value) { scores[title] = value; }
  void update(const std::string& title, float value) { scores[title] = value; }

  // -1.0 for a record without scores. Otherwise the value of title; an absent
  // title is entered with 0.0 and 0.0 is returned.
  float get_score(const std::string& title);
  // 1 when title is present, else 0.
  int count(const std::string& title) const;
  std::map<std::string, float> get_scores() const { return scores; }

  void set_sliding_after_normalization(bool value) { sliding_after_normalization = value; }

private:
  std::map<std::string, float> scores;
  bool sliding_after_normalization = false;
};
