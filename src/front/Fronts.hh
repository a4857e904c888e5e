#pragma once

// The commands that read a command line: the main program and the
// subcommands of vardelin-tools.
enum class Front : unsigned {
  main = 1u << 0,
  fragments = 1u << 1,
  segments = 1u << 2,
  extend = 1u << 3,
  ss = 1u << 4,
  torsions = 1u << 5,
  merge = 1u << 6,
  assess = 1u << 7,
};

// A set of fronts: those that take an option.
class Fronts {
public:
  constexpr Fronts(Front front) : bits_(static_cast<unsigned>(front)) {}
  constexpr bool contains(Front front) const { return (bits_ & static_cast<unsigned>(front)) != 0; }
  friend constexpr Fronts operator|(Fronts a, Fronts b) { return Fronts(a.bits_ | b.bits_); }

private:
  constexpr explicit Fronts(unsigned bits) : bits_(bits) {}
  unsigned bits_;
};

constexpr Fronts operator|(Front a, Front b) { return Fronts(a) | Fronts(b); }

// The subcommands that run the road on a list of models.
constexpr Fronts road_subcommands = Front::fragments | Front::segments | Front::extend;
// Every front that runs the road.
constexpr Fronts road_fronts = Front::main | road_subcommands;
