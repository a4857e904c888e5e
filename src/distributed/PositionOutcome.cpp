/*
 * Turns a position's result into a flat byte string and back. A flag after the item number chooses
 * between the failure report and the clusters. The bytes carry no field names or types, so
 * decode() must read the same fields in the same order and widths as encode() writes them. Numbers
 * keep the machine's own byte order, and strings and lists are preceded by a 64-bit count.
 */
#include "distributed/PositionOutcome.hh"

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace {

class ByteWriter {
public:
  template <class Number>
  void number(Number value) {
    bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  void text(const std::string& value) {
    // "abc" takes 8 + 3 = 11 bytes; with the count in front, the text may hold any byte, zero
    // included.
    number<std::uint64_t>(value.size());
    bytes_.append(value);
  }
  std::string take() { return std::move(bytes_); }

private:
  std::string bytes_;
};

class ByteReader {
public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

  template <class Number>
  Number number() {
    Number value;
    // Copied because a number may start at any offset, where a direct read could be misaligned.
    std::memcpy(&value, take(sizeof value).data(), sizeof value);
    return value;
  }
  std::string text() { return std::string(take(number<std::uint64_t>())); }
  bool at_end() const { return bytes_.empty(); }

private:
  std::string_view take(std::size_t size) {
    // Checked before the view moves, so that a count larger than what is left throws instead of
    // reading past the end.
    if (size > bytes_.size()) throw std::runtime_error("a position's clusters arrived cut short");
    const std::string_view taken = bytes_.substr(0, size);
    bytes_.remove_prefix(size);
    return taken;
  }

  std::string_view bytes_;
};

}  // namespace

std::string encode(const PositionOutcome& outcome) {
  ByteWriter out;
  out.number<std::uint64_t>(outcome.item);
  out.number<std::uint8_t>(outcome.failure ? 1 : 0);
  if (outcome.failure) {
    out.text(*outcome.failure);
    out.number<std::uint8_t>(outcome.announced ? 1 : 0);
    return out.take();
  }
  out.number<std::uint64_t>(outcome.clusters.clusters.size());
  for (const auto& [number, members] : outcome.clusters.clusters) {
    out.number<std::int32_t>(number);
    out.number<std::uint64_t>(members.size());
    for (const std::string& name : members) {
      out.text(name);
      const auto distance = outcome.clusters.distance2center.find(name);
      // A member without a stored distance still gets a float, 0.0, because decode() reads one
      // after each name.
      out.number<float>(distance == outcome.clusters.distance2center.end() ? 0.0f : distance->second);
    }
  }
  return out.take();
}

PositionOutcome decode(std::string_view bytes) {
  ByteReader in(bytes);
  PositionOutcome outcome;
  outcome.item = in.number<std::uint64_t>();
  if (in.number<std::uint8_t>() != 0) {
    outcome.failure = in.text();
    outcome.announced = in.number<std::uint8_t>() != 0;
  } else {
    for (auto clusters = in.number<std::uint64_t>(); clusters > 0; --clusters) {
      // Indexing creates the cluster even when its member count is 0.
      std::vector<std::string>& members = outcome.clusters.clusters[in.number<std::int32_t>()];
      for (auto count = in.number<std::uint64_t>(); count > 0; --count) {
        members.push_back(in.text());
        outcome.clusters.distance2center[members.back()] = in.number<float>();
      }
    }
  }
  if (!in.at_end()) throw std::runtime_error("a position's clusters arrived with bytes to spare");
  return outcome;
}
