#pragma once

// Score, the named scores of one model at one residue position.

#include <iosfwd>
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

  // Printing and sliding-mean arithmetic of the score profiles.

  // " title: value " for every title on standard output, without a line end.
  void show() const;
  // Every title followed by ", ", then a line end; nothing for an empty record.
  void write_score_title(std::ostream& out) const;
  // The values in title order, each fixed with 2 decimals in 7 characters,
  // then a line end; nothing for an empty record. Unless which is empty,
  // "all" or "ALL", only the values titled which or "FRAGMENT_RMSD".
  void write_rsd_scores(std::ostream& out, const std::string& which) const;
  // Divides "SLIDING_MEAN_AP_RDS" and "SLIDING_MEAN_AP_STD" (their
  // "NORMALIZED_" forms when sliding_after_normalization is set) by d,
  // entering an absent one with 0.0 first.
  Score& operator/=(float d);

private:
  std::map<std::string, float> scores;
  bool sliding_after_normalization = false;
};
