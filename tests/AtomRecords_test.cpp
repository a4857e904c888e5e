/*
 * Checks how chain numbers become letters and how an atom is laid out as a fixed-width PDB record.
 * Expected records are whole strings, so a shift by one column fails the test.
 */
#include "segments/AtomRecords.hh"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using core::conformation::Atom;
using core::conformation::PdbLabel;
using core::conformation::Residue;

// Chains 1 to 26 give A to Z, 27 to 35 give 1 to 9, and 36 gives 0. Zero is blank and larger
// numbers give a question mark.
TEST(AtomRecords, ChainLettersByChainNumber) {
  const std::vector<std::pair<std::size_t, char>> cases = {{0, ' '},  {1, 'A'},  {2, 'B'},  {26, 'Z'},  {27, '1'},
                                                           {35, '9'}, {36, '0'}, {37, '?'}, {1000, '?'}};
  for (const auto& [chain, letter] : cases) EXPECT_EQ(chain_letter(chain), letter) << chain;
}

TEST(AtomRecords, RecordsInThePdbColumns) {
  Residue residue("GLY", 'G', true,
                  {Atom("N", "N", {-1.5, 2.25, 0.0}), Atom("CA", "C", {1.5, -2.25, 1000.125}),
                   Atom("HA2", "H", {0.0004, -0.0004, -999.9996}), Atom("HG21", "H", {12.3456, 0.0, 0.0}),
                   Atom("FE", "FE", {0.0, 0.0, 0.0})},
                  PdbLabel{"X", 77});
  // The records show this position, residue 12 of chain B, and not the label's X and 77.
  residue.set_position(12, 2);
  struct Case {
    std::size_t serial;
    std::size_t atom;
    std::string record;
  };
  // Columns: 1-6 record, 7-11 serial, 13-16 atom name, 18-20 residue name,
  // 22 chain, 23-26 residue number, 31-54 x, y, z, 55-60 occupancy, 61-66
  // temperature factor.
  const std::vector<Case> cases = {
      {1, 1, "ATOM      1  N   GLY B  12      -1.500   2.250   0.000  1.00  1.00"},
      {7, 2, "ATOM      7  CA  GLY B  12       1.500  -2.2501000.125  1.00  1.00"},
      {12345, 3, "ATOM  12345  HA2 GLY B  12       0.000  -0.000-1000.000  1.00  1.00"},
      {99999, 4, "ATOM  99999 HG21 GLY B  12      12.346   0.000   0.000  1.00  1.00"},
      {3, 5, "ATOM      3 FE   GLY B  12       0.000   0.000   0.000  1.00  1.00"},
  };
  // Atoms count from 1. The one-letter element C puts CA in column 14, while FE and the
  // four-character HG21 start in column 13. Coordinates are rounded to three decimals, so
  // -999.9996 fills its field as -1000.000.
  for (const Case& c : cases) EXPECT_EQ(atom_record(c.serial, residue, c.atom), c.record);

  // Five characters do not fit the four name columns, so the call throws instead of shifting the
  // record.
  const Residue long_name("LIG", 'X', false, {Atom("C1234", "C", {0.0, 0.0, 0.0})}, PdbLabel{"A", 1});
  EXPECT_THROW(atom_record(1, long_name, 1), std::runtime_error);
}

}  // namespace
