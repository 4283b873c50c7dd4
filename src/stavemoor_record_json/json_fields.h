// A record's JSON form declared once as a list of its fields, each with its
// key and its kind of value; the same list writes and reads the record, so
// the two directions cannot drift apart. A plain field must hold no float
// (it does not compile): f32 values take f32_field, which keeps their bits.
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "stavemoor/record_json/json_values.h"

namespace stavemoor::record_json::json_fields {

template <typename M>
inline constexpr bool kIsOptional = false;
template <typename M>
inline constexpr bool kIsOptional<std::optional<M>> = true;

template <typename M>
inline constexpr bool kIsArray = false;
template <typename M, std::size_t N>
inline constexpr bool kIsArray<std::array<M, N>> = true;
template <typename M>
inline constexpr bool kIsVector = false;
template <typename M>
inline constexpr bool kIsVector<std::vector<M>> = true;

// How one value is written: by its own to_json / from_json (which must
// not meet a float), as an f32 keeping its bits, or as an id in hex.
struct PlainCodec {
  template <typename V>
  static Json write(const V& v) {
    static_assert(!std::is_floating_point_v<V>, "f32 values go through f32_field");
    return Json(v);
  }
  template <typename V>
  static void read(const Json& j, V& v) {
    j.get_to(v);
  }
};
struct F32Codec {
  static Json write(float v) { return f32_json(v); }
  static void read(const Json& j, float& v) { v = f32_from_json(j); }
};
struct HexCodec {
  static Json write(std::uint32_t v) { return hex32_json(v); }
  static Json write(std::uint16_t v) { return hex16_json(v); }
  static void read(const Json& j, std::uint32_t& v) { v = hex32_from_json(j); }
  static void read(const Json& j, std::uint16_t& v) { v = hex16_from_json(j); }
};

// A scalar through its codec; arrays, lists and optionals of them element by element.
template <typename Codec, typename M>
Json encode(const M& v) {
  if constexpr (kIsOptional<M>) {
    return v ? encode<Codec>(*v) : Json(nullptr);
  } else if constexpr (kIsArray<M> || kIsVector<M>) {
    Json out = Json::array();
    for (const auto& element : v) out.push_back(encode<Codec>(element));
    return out;
  } else {
    return Codec::write(v);
  }
}
template <typename Codec, typename M>
void decode(const Json& j, M& v) {
  if constexpr (kIsOptional<M>) {
    if (j.is_null()) {
      v.reset();
    } else {
      decode<Codec>(j, v.emplace());
    }
  } else if constexpr (kIsArray<M>) {
    if (j.size() != v.size())
      throw Json::other_error::create(501, "a list of " + std::to_string(v.size()) + " expected",
                                      &j);
    for (std::size_t i = 0; i < v.size(); ++i) decode<Codec>(j[i], v[i]);
  } else if constexpr (kIsVector<M>) {
    v.clear();
    for (const Json& element : j) decode<Codec>(element, v.emplace_back());
  } else {
    Codec::read(j, v);
  }
}

template <typename T, typename M, typename Codec>
struct Coded {
  const char* key;
  M T::*member;
  void write(Json& j, const T& v) const { j[key] = encode<Codec>(v.*member); }
  void read(const Json& j, T& v) const { decode<Codec>(j.at(key), v.*member); }
};

// A table keyed by number, as a list in ascending key order whose entries
// carry their "key" first.
template <typename T, typename Map>
struct Keyed {
  const char* key;
  Map T::*member;
  void write(Json& j, const T& v) const {
    const Map& table = v.*member;
    std::vector<typename Map::key_type> keys;
    keys.reserve(table.size());
    for (const auto& entry : table) keys.push_back(entry.first);
    std::sort(keys.begin(), keys.end());
    Json out = Json::array();
    for (const auto& k : keys) {
      Json entry{{"key", k}};
      const Json fields = table.at(k);
      for (const auto& [name, value] : fields.items()) entry[name] = value;
      out.push_back(std::move(entry));
    }
    j[key] = std::move(out);
  }
  void read(const Json& j, T& v) const {
    Map& table = v.*member;
    table.clear();
    for (const Json& entry : j.at(key))
      table[entry.at("key").get<typename Map::key_type>()] = entry.get<typename Map::mapped_type>();
  }
};

// A value converted by its own to_json / from_json; an absent optional is null.
template <typename T, typename M>
constexpr Coded<T, M, PlainCodec> plain_field(const char* key, M T::*member) {
  return {key, member};
}
// f32 values: a float, or an array, list or optional of floats.
template <typename T, typename M>
constexpr Coded<T, M, F32Codec> f32_field(const char* key, M T::*member) {
  return {key, member};
}
// Ids: a u32 or u16, or an array, list or optional of them.
template <typename T, typename M>
constexpr Coded<T, M, HexCodec> hex_field(const char* key, M T::*member) {
  return {key, member};
}
template <typename T, typename Map>
constexpr Keyed<T, Map> keyed_field(const char* key, Map T::*member) {
  return {key, member};
}

// The record as an object of its fields, in the order listed.
template <typename T, typename... Fields>
void write_fields(Json& j, const T& v, const std::tuple<Fields...>& fields) {
  j = Json::object();
  std::apply([&](const auto&... f) { (f.write(j, v), ...); }, fields);
}
// Every listed key must be present; other keys are ignored.
template <typename T, typename... Fields>
void read_fields(const Json& j, T& v, const std::tuple<Fields...>& fields) {
  std::apply([&](const auto&... f) { (f.read(j, v), ...); }, fields);
}

}  // namespace stavemoor::record_json::json_fields
