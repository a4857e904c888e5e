#pragma once

#include <optional>
#include <string>
#include <vector>

#include "road/Residue.hh"

// The rules by which a seed (a selected template of a position) grows or
// shrinks along its model's secondary structure, and by which a strand seed
// finds the strand it pairs with. They work on letters and residue numbers
// only; the residue profile applies them to its models (seed extension).

// A seed stretched along the letters of its model.
struct SeedStretch {
  // The letter that occurs most often among the seed's letters, the smaller
  // character on a tie.
  char dominant = 0;
  // The stretched fragment is residues first_after + 1 to last of the model:
  // first_after is one less than its first residue number.
  unsigned long first_after = 0;
  unsigned long last = 0;
};

// The stretch of the seed of d residues whose window starts at residue p
// (from 1), over the model's letters (index 0 for residue 1). A letter passes
// a walk if it is the dominant letter, or the first 'L' of that walk; the
// left walk examines the letters from index p down to 0, the right walk those
// from index p + d up; an index past the letters stops a walk, and the
// stretch ends at the last residue at the latest. Nothing when the seed has no
// letter (p - 1 equals their number) or the stretch keeps no residue (a seed
// on the last residue). Raises std::out_of_range ("basic_string::substr")
// when p - 1 exceeds their number.
std::optional<SeedStretch> stretch_seed(const std::string& letters, unsigned long p, unsigned long d);

// One bridge of a strand pairing: residue a (from 1) pairs with residue b.
struct StrandPair {
  unsigned long a = 0;
  unsigned long b = 0;
};

// The two-strand fragment of a strand seed from the pairs of its model, in
// the model's order of the pairs. A pair whose a lies in first..last is
// recorded, unless its a was recorded before: that gives the warning
// "warning: double beta pairs " name " " a " " b on standard output and the
// first partner stays. With nothing recorded, ranges is emptied and
// partner_end left as it was. Otherwise, from the recorded a of lowest and of
// highest number and their partners, the partner strand from three residues
// before its first to three after its last residue and the seed strand
// likewise are stored into ranges (the seed's range last, so it wins when
// both start at the same residue), both clipped to residues 1..residues, and
// partner_end is the partner range's last residue.
void record_strand_pairs(const std::string& name, const std::vector<StrandPair>& pairs, unsigned long first,
                         unsigned long last, unsigned long residues, int& partner_end, ResidueRanges& ranges);
