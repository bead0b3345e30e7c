// Records declared by their fields: each field is listed once, by key and
// member, and the reader (map and positional array forms, with the record
// layer's messages) and the writer are generated from that list.
//
//   constexpr auto fx_pair_fields =
//       RecordFields{"struct FxPair", field("base", &FxPair::base), field("quote", &FxPair::quote)};
//   ReadResult<FxPair> Record<FxPair>::read(const Input& in) { return fx_pair_fields.read(in); }
//   json::Value Record<FxPair>::write(const FxPair& pair) { return fx_pair_fields.write(pair); }
//
// Each member is read and written through its own Record<M>, unless the
// field names a reader of its own. A field may also be read under a second
// key, its alias (written only under its own):
//
//   field("start_date", &CallScheduleEntry::start_date).alias("date")
//   optional_field("variation_margin", &CsaTerms::variation_margin).read_by(&read_truth)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "utils/record.hpp"

namespace jorvane::utils::record {

// Where an alias stands among the accepted keys that unknown-field errors list.
enum class AliasListed : std::uint8_t { AfterKey, BeforeKey };

// One field: its key, the member it fills, whether the key is required, an
// alias read as the same field, and the reader of its value (Record<M>'s
// when null).
template <class T, class M>
struct MemberField {
  std::string_view name;
  M T::*member;
  bool required = true;
  std::string_view alias_key{};
  AliasListed alias_listed = AliasListed::AfterKey;
  ReadResult<M> (*reader)(const Input&) = nullptr;

  constexpr MemberField alias(std::string_view key, AliasListed listed = AliasListed::AfterKey) const {
    MemberField out = *this;
    out.alias_key = key;
    out.alias_listed = listed;
    return out;
  }

  constexpr MemberField read_by(ReadResult<M> (*read)(const Input&)) const {
    MemberField out = *this;
    out.reader = read;
    return out;
  }
};

// A flag read by the truth value of what is given, where the source has one.
inline ReadResult<bool> read_truth(const Input& in) { return in.truth("a boolean"); }

// A field whose key must be present.
template <class T, class M>
constexpr MemberField<T, M> field(std::string_view name, M T::*member) {
  return {name, member, true};
}

// A field whose key may be left out; the member then keeps the value it had.
template <class T, class M>
constexpr MemberField<T, M> optional_field(std::string_view name, M T::*member) {
  return {name, member, false};
}

// The field list of the record type T, in declaration order, which is also
// the order of the positional array form and of the written map.
template <class T, class... M>
class RecordFields {
 public:
  // `expecting` names the record in type errors: "struct RateDefinition".
  constexpr RecordFields(std::string_view expecting, MemberField<T, M>... fields)
      : expecting_(expecting),
        names_{Field{fields.name, fields.required}...},
        members_{fields.member...},
        readers_{fields.reader...} {
    std::size_t field = 0;
    (add_keys(field++, fields.name, fields.alias_key, fields.alias_listed), ...);
  }

  // Unknown keys are skipped instead of refused.
  constexpr RecordFields ignoring_unknown() const {
    RecordFields out = *this;
    out.ignore_unknown_ = true;
    return out;
  }

  // The body of a struct variant (`expecting` as "struct variant Model::HullWhite").
  constexpr RecordFields variant_body() const {
    RecordFields out = *this;
    out.variant_body_ = true;
    return out;
  }

  // Reads a record; `start` holds the values of optional fields left out.
  [[nodiscard]] ReadResult<T> read(const Input& in, T start = T{}) const {
    JV_CHECK(read_into(in, start));
    return start;
  }

  // Reads the fields met into `out`; members of absent optional fields are left as they are.
  [[nodiscard]] ReadResult<void> read_into(const Input& in, T& out) const {
    const StructSpec spec{expecting_, names_, ignore_unknown_, {}, variant_body_,
                          std::span<const Key>(keys_.data(), key_count_)};
    return read_struct(in, spec, [&](std::size_t field, const Input& value) {
      return read_member(field, value, out, std::index_sequence_for<M...>{});
    });
  }

  // Every field, in order, under its key.
  [[nodiscard]] json::Value write(const T& value) const {
    json::Value out;
    write_members(value, out, std::index_sequence_for<M...>{});
    return out;
  }

 private:
  constexpr void add_keys(std::size_t field, std::string_view name, std::string_view alias, AliasListed listed) {
    const bool before = !alias.empty() && listed == AliasListed::BeforeKey;
    if (before) keys_[key_count_++] = Key{alias, field};
    keys_[key_count_++] = Key{name, field};
    if (!alias.empty() && !before) keys_[key_count_++] = Key{alias, field};
  }

  template <std::size_t... I>
  ReadResult<void> read_member(std::size_t field, const Input& value, T& out, std::index_sequence<I...>) const {
    ReadResult<void> result;
    ((field == I ? (void)(result = assign(out.*std::get<I>(members_), std::get<I>(readers_), value)) : void()), ...);
    return result;
  }

  template <class V>
  static ReadResult<void> assign(V& member, ReadResult<V> (*reader)(const Input&), const Input& value) {
    if (reader != nullptr) {
      member = JV_TRY(reader(value));
    } else {
      member = JV_TRY(Record<V>::read(value));
    }
    return {};
  }

  template <std::size_t... I>
  void write_members(const T& value, json::Value& out, std::index_sequence<I...>) const {
    (out.insert(std::string(names_[I].name), Record<M>::write(value.*std::get<I>(members_))), ...);
  }

  std::string_view expecting_;
  std::array<Field, sizeof...(M)> names_;
  std::tuple<M T::*...> members_;
  std::tuple<ReadResult<M> (*)(const Input&)...> readers_;
  std::array<Key, 2 * sizeof...(M)> keys_{};
  std::size_t key_count_ = 0;
  bool ignore_unknown_ = false;
  bool variant_body_ = false;
};

}  // namespace jorvane::utils::record
