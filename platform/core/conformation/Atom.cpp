#include "core/conformation/Atom.hh"

#include <map>
#include <mutex>
#include <set>
#include <string>

namespace core::conformation {

namespace {

// Atom names and element symbols repeat across millions of atoms; each
// distinct text is stored once and lives as long as the process. Each thread
// looks in a cache of its own first, so that threads reading structure files
// side by side do not queue on the shared pool's lock once they have met a
// text.
const std::string& pooled(std::string_view text) {
  thread_local std::map<std::string, const std::string*, std::less<>> seen;
  if (const auto hit = seen.find(text); hit != seen.end()) return *hit->second;

  static std::mutex guard;
  static std::set<std::string, std::less<>> pool;
  const std::string* entry = nullptr;
  {
    const std::lock_guard lock(guard);
    entry = &*pool.emplace(text).first;
  }
  seen.emplace(text, entry);
  return *entry;
}

}  // namespace

Atom::Atom() : name_(&pooled("")), element_(name_) {}

Atom::Atom(std::string_view name, std::string_view element, const numeric::xyzVector& xyz, double occupancy,
           double b_factor)
    : name_(&pooled(name)),
      element_(&pooled(element)),
      xyz_(xyz),
      occupancy_(static_cast<float>(occupancy)),
      b_factor_(static_cast<float>(b_factor)) {}

bool Atom::is_hydrogen() const { return *element_ == "H" || *element_ == "D"; }

}  // namespace core::conformation
