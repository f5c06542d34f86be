#pragma once
// The record kit: a record is declared once with a descriptor (its name and its
// fields in declaration order) and is then read from JSON text or a parsed value,
// in object or array form, and written compact or pretty, with the shared rules
// and messages.
//
//   struct TerminalLine { std::string id; std::string speaker; ... };
//   template <> struct quarrow::records::Record<TerminalLine> {
//     static constexpr std::string_view name = "TerminalLine";
//     static constexpr auto fields() {
//       return FieldList{field("id", &TerminalLine::id),
//                        field("speaker", &TerminalLine::speaker, use_default)};
//     }
//   };
//
// A record read from a stored file may name `stored_defaults()`, a whole
// record whose fields stand in for its required ones that a repairing read
// cannot read (see "repairing reads").
//
// A field may take a default (`use_default` for the value-initialised member, or
// a function returning the value), may be left out when absent
// (`.omit_when_absent()`, optional members only), may be read under a second
// key as well (`.also_as("otherKey")`; both in one object is a duplicate of the
// main key, which is the one written), and may name its own codec
// (`field_as<MyCodec>(...)`).
//
// An optional field without a default reads as absent when its key is missing,
// but its element must be present (as null) in the array form.

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "platform/expected.hpp"
#include "platform/job_tree.hpp"
#include "records/json_text.hpp"
#include "records/record_shapes.hpp"

namespace quarrow::records {

// ---- field lists ----

// The fields (or columns) of a descriptor, in order. Slots of a plain struct
// rather than a std::tuple: the tuple's constrained constructors were instantiated
// anew for every record in view and took a large share of each unit's compile time.
namespace detail {
template <std::size_t I, class F>
struct ListSlot {
  F item;
};
template <class Seq, class... Fs>
struct ListBase;
template <std::size_t... I, class... Fs>
struct ListBase<std::index_sequence<I...>, Fs...> : ListSlot<I, Fs>... {
  constexpr explicit ListBase(const Fs&... fs) : ListSlot<I, Fs>{fs}... {}
};
}  // namespace detail

template <class... Fs>
struct FieldList : detail::ListBase<std::index_sequence_for<Fs...>, Fs...> {
  static constexpr std::size_t size = sizeof...(Fs);
  constexpr FieldList(const Fs&... fs) : detail::ListBase<std::index_sequence_for<Fs...>, Fs...>(fs...) {}
};
template <class... Fs>
FieldList(Fs...) -> FieldList<Fs...>;

// Calls fn with every item of the list.
template <class Fn, class... Fs>
constexpr decltype(auto) apply_fields(Fn&& fn, const FieldList<Fs...>& list) {
  return [&]<std::size_t... I>(std::index_sequence<I...>)->decltype(auto) {
    return fn(static_cast<const detail::ListSlot<I, Fs>&>(list).item...);
  }
  (std::index_sequence_for<Fs...>{});
}

// One list of the items of several, in order.
template <class... A>
constexpr auto concat_fields(const FieldList<A...>& a) {
  return a;
}
template <class... A, class... B, class... Rest>
constexpr auto concat_fields(const FieldList<A...>& a, const FieldList<B...>& b, const Rest&... rest) {
  return concat_fields(apply_fields(
                           [&](const A&... as) {
                             return apply_fields(
                                 [&](const B&... bs) { return FieldList<A..., B...>(as..., bs...); }, b);
                           },
                           a),
                       rest...);
}

// ---- descriptors ----

template <class T>
struct Record;  // specialised once per record type

template <class T, class = void>
struct is_record : std::false_type {};
template <class T>
struct is_record<T, std::void_t<decltype(Record<T>::name)>> : std::true_type {};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

struct NoDefault {};
struct UseDefault {};
inline constexpr UseDefault use_default{};

template <class T, class = void>
struct Codec;  // value kinds; specialised below and by records' owners

template <class C, class M, class D, class CodecT>
struct Field {
  using Class = C;
  using Member = M;
  using Codec = CodecT;
  std::string_view key;
  M C::*member;
  D make_default;
  bool omit_absent = false;
  std::string_view alias{};

  static constexpr bool has_default = !std::is_same_v<D, NoDefault>;

  constexpr bool named(std::string_view k) const { return k == key || (!alias.empty() && k == alias); }

  constexpr Field also_as(std::string_view other) const {
    Field f = *this;
    f.alias = other;
    return f;
  }

  constexpr Field omit_when_absent() const {
    static_assert(is_optional<M>::value, "only optional keys can be left out");
    Field f = *this;
    f.omit_absent = true;
    return f;
  }

  M default_value() const {
    if constexpr (std::is_same_v<D, UseDefault>) {
      return M{};
    } else {
      return M(make_default());
    }
  }
};

template <class C, class M>
constexpr auto field(std::string_view key, M C::*member) {
  return Field<C, M, NoDefault, Codec<M>>{key, member, NoDefault{}};
}
template <class C, class M, class D>
constexpr auto field(std::string_view key, M C::*member, D make_default) {
  return Field<C, M, D, Codec<M>>{key, member, make_default};
}
template <class CodecT, class C, class M>
constexpr auto field_as(std::string_view key, M C::*member) {
  return Field<C, M, NoDefault, CodecT>{key, member, NoDefault{}};
}
template <class CodecT, class C, class M, class D>
constexpr auto field_as(std::string_view key, M C::*member, D make_default) {
  return Field<C, M, D, CodecT>{key, member, make_default};
}

// "struct Name" and "struct Name with N elements".
template <class T>
std::string record_expecting() {
  return "struct " + std::string(Record<T>::name);
}
template <class T>
std::string record_count_text() {
  constexpr std::size_t n = decltype(Record<T>::fields())::size;
  return "struct " + std::string(Record<T>::name) + " with " + std::to_string(n) +
         (n == 1 ? " element" : " elements");
}

// ---- scalar codecs ----

template <>
struct Codec<std::string> {
  static std::string expecting() { return "a string"; }
  static void read_text(TextReader& r, std::string& out) {
    if (r.peek_skip_ws() != '"') r.fail_found("a string");
    r.bump();
    out.assign(r.parse_string_body());
  }
  static void read_value(const Json& v, std::string& out) {
    if (!v.is_string()) fail_invalid_type(describe_found(v), "a string");
    out = v.get_ref<const std::string&>();
  }
  static void write(JsonWriter& w, const std::string& v) { w.string(v); }
  static Json shape(ShapeBook&) { return "string"; }
};

template <>
struct Codec<bool> {
  static void read_text(TextReader& r, bool& out) {
    int c = r.peek_skip_ws();
    if (c == 't') {
      r.bump();
      r.parse_ident("rue");
      out = true;
    } else if (c == 'f') {
      r.bump();
      r.parse_ident("alse");
      out = false;
    } else {
      r.fail_found("a boolean");
    }
  }
  static void read_value(const Json& v, bool& out) {
    if (!v.is_boolean()) fail_invalid_type(describe_found(v), "a boolean");
    out = v.get<bool>();
  }
  static void write(JsonWriter& w, bool v) { w.boolean(v); }
  static Json shape(ShapeBook&) { return "boolean"; }
};

template <class T>
struct IntegerName;
template <>
struct IntegerName<std::int8_t> {
  static constexpr const char* name = "i8";
};
template <>
struct IntegerName<std::uint8_t> {
  static constexpr const char* name = "u8";
};
template <>
struct IntegerName<std::int16_t> {
  static constexpr const char* name = "i16";
};
template <>
struct IntegerName<std::uint16_t> {
  static constexpr const char* name = "u16";
};
template <>
struct IntegerName<std::int32_t> {
  static constexpr const char* name = "i32";
};
template <>
struct IntegerName<std::uint32_t> {
  static constexpr const char* name = "u32";
};
template <>
struct IntegerName<std::int64_t> {
  static constexpr const char* name = "i64";
};
template <>
struct IntegerName<std::uint64_t> {
  static constexpr const char* name = "u64";
};

// Integers: only JSON integers within range; the word after "expected" names the kind.
template <class T, class NameT = IntegerName<T>>
struct IntegerCodec {
  static const char* kind() { return NameT::name; }
  static Json shape(ShapeBook&) { return NameT::name; }
  static T from_number(const Number& n) {
    if (n.kind == Number::Float) fail_invalid_type(n.describe(), kind());
    if (n.kind == Number::Unsigned) {
      if (n.u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        fail_invalid_value(n.describe(), kind());
      }
      return static_cast<T>(n.u);
    }
    if constexpr (std::is_unsigned_v<T>) {
      fail_invalid_value(n.describe(), kind());
    } else {
      if (n.i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          n.i > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
        fail_invalid_value(n.describe(), kind());
      }
      return static_cast<T>(n.i);
    }
  }
  static void read_text(TextReader& r, T& out) {
    int c = r.peek_skip_ws();
    if (c != '-' && !(c >= '0' && c <= '9')) r.fail_found(kind());
    Number n = r.parse_number();
    try {
      out = from_number(n);
    } catch (ReadFailure& f) {
      r.stamp(f);
      throw;
    }
  }
  static void read_value(const Json& v, T& out) {
    Number n;
    if (v.is_number_unsigned()) {
      n.kind = Number::Unsigned;
      n.u = v.get<std::uint64_t>();
    } else if (v.is_number_integer()) {
      n.kind = Number::Signed;
      n.i = v.get<std::int64_t>();
      if (n.i >= 0) {
        n.kind = Number::Unsigned;
        n.u = static_cast<std::uint64_t>(n.i);
      }
    } else if (v.is_number_float()) {
      n.kind = Number::Float;
      n.f = v.get<double>();
    } else {
      fail_invalid_type(describe_found(v), kind());
    }
    out = from_number(n);
  }
  static void write(JsonWriter& w, T v) {
    if constexpr (std::is_signed_v<T>) {
      w.integer(v);
    } else {
      w.unsigned_integer(v);
    }
  }
};

template <>
struct Codec<std::int8_t> : IntegerCodec<std::int8_t> {};
template <>
struct Codec<std::uint8_t> : IntegerCodec<std::uint8_t> {};
template <>
struct Codec<std::int16_t> : IntegerCodec<std::int16_t> {};
template <>
struct Codec<std::uint16_t> : IntegerCodec<std::uint16_t> {};
template <>
struct Codec<std::int32_t> : IntegerCodec<std::int32_t> {};
template <>
struct Codec<std::uint32_t> : IntegerCodec<std::uint32_t> {};
template <>
struct Codec<std::int64_t> : IntegerCodec<std::int64_t> {};
template <>
struct Codec<std::uint64_t> : IntegerCodec<std::uint64_t> {};

struct UsizeName {
  static constexpr const char* name = "usize";
};
// size_t and uint64_t are one type here; fields that count in memory say "usize".
using UsizeCodec = IntegerCodec<std::uint64_t, UsizeName>;

template <>
struct Codec<double> {
  static void read_text(TextReader& r, double& out) {
    int c = r.peek_skip_ws();
    if (c != '-' && !(c >= '0' && c <= '9')) r.fail_found("f64");
    Number n = r.parse_number();
    out = n.kind == Number::Float      ? n.f
          : n.kind == Number::Unsigned ? static_cast<double>(n.u)
                                       : static_cast<double>(n.i);
  }
  static void read_value(const Json& v, double& out) {
    if (!v.is_number()) fail_invalid_type(describe_found(v), "f64");
    out = v.get<double>();
  }
  static void write(JsonWriter& w, double v) { w.floating(v); }
  static Json shape(ShapeBook&) { return "f64"; }
};

// A free-form value kept as it is.
template <>
struct Codec<Json> {
  static void read_text(TextReader& r, Json& out) { out = r.parse_value(); }
  static void read_value(const Json& v, Json& out) { out = v; }
  static void write(JsonWriter& w, const Json& v) { w.value(v); }
  static Json shape(ShapeBook&) { return "json"; }
};

// ---- repairing reads ----

// A stored record that no writer of ours wrote whole (a flipped bit, a hand
// edit, another version) is read with read_json_text_repairing: a field whose
// value does not read takes its default (or none), an element of a list or
// an entry of a map that does not read is left out, and each is named by its
// place ("processTimeoutMs", "[3].schedule"). What no default can stand for (a
// record's required field) costs the element that holds it, never the rest.
namespace detail {

struct RepairScope {
  std::vector<std::string> path;
  std::vector<std::string>* places;
};

inline thread_local RepairScope* tl_repair = nullptr;

inline std::string joined_place(const std::vector<std::string>& path) {
  std::string out;
  for (const auto& step : path) {
    if (!out.empty() && step.front() != '[') out += '.';
    out += step;
  }
  return out;
}

// Runs `read`. During a repairing read a failure of it is handed to `mend`,
// which says whether it mended it; the place (`step` after the places
// around it) is then noted, else the failure goes on to the enclosing read.
template <class Step, class Read, class Mend>
void read_or_mend(Step&& step, Read&& read, Mend&& mend) {
  RepairScope* scope = tl_repair;
  if (!scope) return read();
  scope->path.push_back(step());
  try {
    read();
  } catch (ReadFailure&) {
    std::string place = joined_place(scope->path);
    scope->path.pop_back();
    if (!mend()) throw;
    scope->places->push_back(std::move(place));
    return;
  }
  scope->path.pop_back();
}

}  // namespace detail

// ---- compound codecs ----

template <class T, class InnerCodec = Codec<T>>
struct OptionalCodec {
  using Inner = InnerCodec;
  static void read_text(TextReader& r, std::optional<T>& out) {
    if (r.peek_skip_ws() == 'n') {
      r.bump();
      r.parse_ident("ull");
      out.reset();
      return;
    }
    T v{};
    Inner::read_text(r, v);
    out = std::move(v);
  }
  static void read_value(const Json& j, std::optional<T>& out) {
    if (j.is_null()) {
      out.reset();
      return;
    }
    T v{};
    Inner::read_value(j, v);
    out = std::move(v);
  }
  static void write(JsonWriter& w, const std::optional<T>& v) {
    if (v) {
      Inner::write(w, *v);
    } else {
      w.null();
    }
  }
  static Json shape(ShapeBook& book) { return Json{{"nullable", Inner::shape(book)}}; }
};

template <class T>
struct Codec<std::optional<T>> : OptionalCodec<T> {};

// A count in memory that may be unknown.
using OptionalUsizeCodec = OptionalCodec<std::uint64_t, UsizeCodec>;

// The generic list reader of stored JSON, one instance per element type.
template <class T, class ElementCodec = Codec<T>>
std::vector<T> deserialize_record_list_from_json_text(TextReader& r) {
  int c = r.peek_skip_ws();
  if (c < 0) r.fail_peek("EOF while parsing a value");
  if (c != '[') r.fail_found("a sequence");
  r.enter();
  r.bump();
  std::vector<T> list;
  bool first = true;
  while (r.next_element(first)) {
    T element{};
    ElementCodec::read_text(r, element);
    list.push_back(std::move(element));
  }
  r.end_seq();
  r.leave();
  return list;
}

template <class T>
struct Codec<std::vector<T>> {
  static void read_text(TextReader& r, std::vector<T>& out) {
    out = deserialize_record_list_from_json_text<T>(r);
  }
  static void read_value(const Json& j, std::vector<T>& out) {
    if (!j.is_array()) fail_invalid_type(describe_found(j), "a sequence");
    out.clear();
    // Room is reserved for at most 1 MiB of elements up front; the rest grows.
    out.reserve(std::min<std::size_t>(j.size(), std::max<std::size_t>(1, (1u << 20) / sizeof(T))));
    std::size_t i = 0;
    for (const auto& e : j) {
      T v{};
      bool keep = true;
      detail::read_or_mend([&] { return "[" + std::to_string(i) + "]"; }, [&] { Codec<T>::read_value(e, v); },
                           [&] { return !(keep = false); });
      ++i;
      if (keep) out.push_back(std::move(v));
    }
  }
  static void write(JsonWriter& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& e : v) Codec<T>::write(w, e);
    w.end_array();
  }
  static Json shape(ShapeBook& book) { return Json{{"list", Codec<T>::shape(book)}}; }
};

// Sets read from a JSON array (repeats collapse) and written in order.
template <class T>
struct Codec<std::set<T>> {
  static void read_text(TextReader& r, std::set<T>& out) {
    auto list = deserialize_record_list_from_json_text<T>(r);
    out = std::set<T>(std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
  }
  static void read_value(const Json& j, std::set<T>& out) {
    std::vector<T> list;
    Codec<std::vector<T>>::read_value(j, list);
    out = std::set<T>(std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
  }
  static void write(JsonWriter& w, const std::set<T>& v) {
    w.begin_array();
    for (const auto& e : v) Codec<T>::write(w, e);
    w.end_array();
  }
  static Json shape(ShapeBook& book) { return Json{{"list", Codec<T>::shape(book)}}; }
};

// Text-keyed maps, written in ascending byte order of their keys.
template <class T>
struct Codec<std::map<std::string, T>> {
  static void read_text(TextReader& r, std::map<std::string, T>& out) {
    int c = r.peek_skip_ws();
    if (c < 0) r.fail_peek("EOF while parsing a value");
    if (c != '{') r.fail_found("a map");
    r.enter();
    r.bump();
    out.clear();
    bool first = true;
    std::string_view key;
    while (r.next_key(first, key)) {
      std::string k(key);
      r.parse_colon();
      T v{};
      Codec<T>::read_text(r, v);
      out.insert_or_assign(std::move(k), std::move(v));
    }
    r.end_map();
    r.leave();
  }
  static void read_value(const Json& j, std::map<std::string, T>& out) {
    if (!j.is_object()) fail_invalid_type(describe_found(j), "a map");
    out.clear();
    for (const auto& item : j.items()) {
      // Named, not structured bindings: lambdas capture these in every compiler we build with.
      const std::string& k = item.key();
      const Json& e = item.value();
      T v{};
      bool keep = true;
      detail::read_or_mend([&] { return "[" + Json(k).dump() + "]"; }, [&] { Codec<T>::read_value(e, v); },
                           [&] { return !(keep = false); });
      if (keep) out.emplace(k, std::move(v));
    }
  }
  static void write(JsonWriter& w, const std::map<std::string, T>& v) {
    w.begin_object();
    for (const auto& [k, e] : v) {
      w.key(k);
      Codec<T>::write(w, e);
    }
    w.end_object();
  }
  static Json shape(ShapeBook& book) { return Json{{"map", Codec<T>::shape(book)}}; }
};

// Long lists and maps written in pieces on several threads, each piece by its
// own writer; the text is the one the plain codecs write, and reading is
// theirs. For results of tens of thousands of records (a workspace's files).
namespace detail {

inline constexpr std::size_t kPieceItems = 4096;

// Writes items [0, count) as the members of an open array or object of `w`.
template <class WriteItem>
void write_in_pieces(JsonWriter& w, std::size_t count, char open, WriteItem write_item) {
  const unsigned threads = job_tree_threads(0);
  const std::size_t pieces = std::min<std::size_t>(threads, count / kPieceItems);
  std::vector<std::string> texts(pieces);
  for_each_piece(
      pieces, threads,
      [&](std::size_t begin, std::size_t end) {
        for (std::size_t p = begin; p < end; ++p) {
          JsonWriter piece(false);
          if (open == '[') {
            piece.begin_array();
          } else {
            piece.begin_object();
          }
          for (std::size_t i = count * p / pieces; i < count * (p + 1) / pieces; ++i) write_item(piece, i);
          texts[p] = piece.take();
        }
      },
      1);
  std::size_t size = w.out().size();
  for (const auto& text : texts) size += text.size();
  w.out().reserve(size + 1);
  // Each piece is "[a,b" or "{k:v,k:v": the writer adds the commas between pieces.
  for (const auto& text : texts) w.raw(std::string_view(text).substr(1));
}

}  // namespace detail

template <class T>
struct ParallelListCodec : Codec<std::vector<T>> {
  static void write(JsonWriter& w, const std::vector<T>& v) {
    if (w.pretty() || v.size() < 2 * detail::kPieceItems) return Codec<std::vector<T>>::write(w, v);
    w.begin_array();
    detail::write_in_pieces(w, v.size(), '[',
                            [&](JsonWriter& piece, std::size_t i) { Codec<T>::write(piece, v[i]); });
    w.end_array();
  }
};

template <class T>
struct ParallelMapCodec : Codec<std::map<std::string, T>> {
  static void write(JsonWriter& w, const std::map<std::string, T>& v) {
    if (w.pretty() || v.size() < 2 * detail::kPieceItems) return Codec<std::map<std::string, T>>::write(w, v);
    std::vector<typename std::map<std::string, T>::const_iterator> at;
    at.reserve(v.size());
    for (auto it = v.begin(); it != v.end(); ++it) at.push_back(it);
    w.begin_object();
    detail::write_in_pieces(w, at.size(), '{', [&](JsonWriter& piece, std::size_t i) {
      piece.key(at[i]->first);
      Codec<T>::write(piece, at[i]->second);
    });
    w.end_object();
  }
};

// ---- records ----

namespace detail {

template <class T>
constexpr std::size_t field_count() {
  return decltype(Record<T>::fields())::size;
}

template <class F, class T>
void read_field_text(const F& f, TextReader& r, T& obj) {
  F::Codec::read_text(r, obj.*(f.member));
}
// During a repairing read a field that does not read takes its default, or
// none when it is optional; a required one cannot be mended.
template <class F, class T>
void read_field_value(const F& f, const Json& j, T& obj) {
  read_or_mend([&] { return std::string(f.key); }, [&] { F::Codec::read_value(j, obj.*(f.member)); },
               [&] {
                 if constexpr (F::has_default) {
                   obj.*(f.member) = f.default_value();
                   return true;
                 } else if constexpr (is_optional<typename F::Member>::value) {
                   obj.*(f.member) = std::nullopt;
                   return true;
                 } else if constexpr (requires { Record<T>::stored_defaults(); }) {
                   obj.*(f.member) = Record<T>::stored_defaults().*(f.member);
                   return true;
                 } else {
                   return false;
                 }
               });
}

// After the keys of an object: defaults, absent optionals, missing keys.
template <class T, std::size_t N>
void fill_missing(T& obj, const std::array<bool, N>& seen) {
  std::size_t i = 0;
  apply_fields(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          using FD = std::decay_t<decltype(fd)>;
          if (!seen[i]) {
            if constexpr (FD::has_default) {
              obj.*(fd.member) = fd.default_value();
            } else if constexpr (is_optional<typename FD::Member>::value) {
              obj.*(fd.member) = std::nullopt;
            } else if constexpr (requires { Record<T>::stored_defaults(); }) {
              // A stored record may lose a key its writer always writes.
              if (!tl_repair) fail_data("missing field `" + std::string(fd.key) + "`");
              obj.*(fd.member) = Record<T>::stored_defaults().*(fd.member);
              tl_repair->path.push_back(std::string(fd.key));
              tl_repair->places->push_back(joined_place(tl_repair->path));
              tl_repair->path.pop_back();
            } else {
              fail_data("missing field `" + std::string(fd.key) + "`");
            }
          }
          ++i;
        };
        (one(f), ...);
      },
      Record<T>::fields());
}

template <class T>
Json field_shapes(ShapeBook& book) {
  Json fields = Json::array();
  apply_fields(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          using FD = std::decay_t<decltype(fd)>;
          Json field{{"key", fd.key},
                     {"kind", FD::Codec::shape(book)},
                     {"optional", FD::has_default || is_optional<typename FD::Member>::value}};
          if (fd.omit_absent) field["omitWhenAbsent"] = true;
          fields.push_back(std::move(field));
        };
        (one(f), ...);
        (void)one;  // a record without fields
      },
      Record<T>::fields());
  return fields;
}

// Array form: element i is the i-th field; a short array takes defaults.
template <class T, class Next, class ReadOne>
void read_positional(T& obj, Next&& has_next, ReadOne&& read_one) {
  std::size_t i = 0;
  bool ended = false;
  apply_fields(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          using FD = std::decay_t<decltype(fd)>;
          if (!ended && has_next()) {
            read_one(fd);
          } else {
            ended = true;
            if constexpr (FD::has_default) {
              obj.*(fd.member) = fd.default_value();
            } else {
              fail_invalid_length(i, record_count_text<T>());
            }
          }
          ++i;
        };
        (one(f), ...);
      },
      Record<T>::fields());
}

}  // namespace detail

template <class T>
struct Codec<T, std::enable_if_t<is_record<T>::value>> {
  static constexpr std::size_t N = detail::field_count<T>();

  static void read_text(TextReader& r, T& obj) {
    int c = r.peek_skip_ws();
    if (c < 0) r.fail_peek("EOF while parsing a value");
    if (c == '{') {
      r.enter();
      r.bump();
      try {
        read_object_text(r, obj);
      } catch (ReadFailure& f) {
        if (!f.positioned) {
          // The closing brace is taken before the position is stamped.
          if (r.peek_skip_ws() == '}') r.bump();
          r.stamp(f);
        }
        throw;
      }
      r.end_map();
      r.leave();
    } else if (c == '[') {
      r.enter();
      r.bump();
      try {
        bool first = true;
        detail::read_positional(
            obj, [&] { return r.next_element(first); },
            [&](const auto& fd) { detail::read_field_text(fd, r, obj); });
      } catch (ReadFailure& f) {
        if (!f.positioned) {
          if (r.peek_skip_ws() == ']') r.bump();
          r.stamp(f);
        }
        throw;
      }
      r.end_seq();
      r.leave();
    } else {
      r.fail_found(record_expecting<T>());
    }
  }

  static void read_object_text(TextReader& r, T& obj) {
    std::array<bool, N> seen{};
    bool first = true;
    std::string_view key;
    while (r.next_key(first, key)) {
      std::size_t i = 0;
      bool matched = false;
      apply_fields(
          [&](const auto&... f) {
            auto one = [&](const auto& fd) {
              if (!matched && fd.named(key)) {
                matched = true;
                if (seen[i]) {
                  r.peek_skip_ws();
                  ReadFailure dup{"duplicate field `" + std::string(fd.key) + "`", false};
                  r.stamp(dup);
                  throw dup;
                }
                seen[i] = true;
                r.parse_colon();
                detail::read_field_text(fd, r, obj);
              }
              ++i;
            };
            (one(f), ...);
          },
          Record<T>::fields());
      if (!matched) {
        r.parse_colon();
        r.skip_value();
      }
    }
    detail::fill_missing(obj, seen);
  }

  static void read_value(const Json& j, T& obj) {
    if (j.is_object()) {
      std::array<bool, N> seen{};
      for (const auto& item : j.items()) {
        // Named, not structured bindings: lambdas capture these in every compiler we build with.
        const std::string& key = item.key();
        const Json& value = item.value();
        std::size_t i = 0;
        bool matched = false;
        apply_fields(
            [&](const auto&... f) {
              auto one = [&](const auto& fd) {
                if (!matched && fd.named(key)) {
                  matched = true;
                  // A parsed object holds each key once: only a key and its alias meet here.
                  if (seen[i]) fail_data("duplicate field `" + std::string(fd.key) + "`");
                  seen[i] = true;
                  detail::read_field_value(fd, value, obj);
                }
                ++i;
              };
              (one(f), ...);
            },
            Record<T>::fields());
      }
      detail::fill_missing(obj, seen);
    } else if (j.is_array()) {
      std::size_t next = 0;
      detail::read_positional(
          obj, [&] { return next < j.size(); },
          [&](const auto& fd) { detail::read_field_value(fd, j[next++], obj); });
      if (next < j.size()) fail_invalid_length(j.size(), "fewer elements in array");
    } else {
      fail_invalid_type(describe_found(j), record_expecting<T>());
    }
  }

  static Json shape(ShapeBook& book) {
    if (book.enter(Record<T>::name, typeid(T))) book.fill(Record<T>::name, detail::field_shapes<T>(book));
    return Json{{"record", Record<T>::name}};
  }

  static void write(JsonWriter& w, const T& obj) {
    w.begin_object();
    apply_fields(
        [&](const auto&... f) {
          auto one = [&](const auto& fd) {
            using FD = std::decay_t<decltype(fd)>;
            const auto& v = obj.*(fd.member);
            if constexpr (is_optional<typename FD::Member>::value) {
              if (fd.omit_absent && !v) return;
            }
            w.key(fd.key);
            FD::Codec::write(w, v);
          };
          (one(f), ...);
        },
        Record<T>::fields());
    w.end_object();
  }
};

// Writes an internally tagged variant: an object whose first key `tag_key`
// holds the tag of the alternative `v` holds, then that alternative's fields.
template <class Variant, std::size_t N>
void write_tagged_variant(JsonWriter& w, std::string_view tag_key,
                          const std::array<std::string_view, N>& tags, const Variant& variant) {
  static_assert(std::variant_size_v<Variant> == N, "one tag per alternative");
  std::visit(
      [&](const auto& v) {
        w.begin_object();
        w.key(tag_key);
        w.string(tags[variant.index()]);
        apply_fields(
            [&](const auto&... f) {
              auto one = [&](const auto& fd) {
                using Fd = std::decay_t<decltype(fd)>;
                w.key(fd.key);
                Fd::Codec::write(w, v.*(fd.member));
              };
              (one(f), ...);
              (void)one;  // an alternative without fields
            },
            Record<std::decay_t<decltype(v)>>::fields());
        w.end_object();
      },
      variant);
}

// The shape of what write_tagged_variant writes: the tag of each alternative with its record.
template <class Variant, std::size_t N>
Json tagged_variant_shape(ShapeBook& book, std::string_view name, std::string_view tag_key,
                          const std::array<std::string_view, N>& tags) {
  static_assert(std::variant_size_v<Variant> == N, "one tag per alternative");
  Json of = Json::array();
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (of.push_back(Json{{"tag", tags[I]},
                       {"record", Codec<std::variant_alternative_t<I, Variant>>::shape(book)["record"]}}),
     ...);
  }
  (std::make_index_sequence<N>{});
  return Json{{"tagged", tag_key}, {"name", name}, {"of", std::move(of)}};
}

// Reads a value whose form depends on its content (tagged variants): the whole
// value is read first, then decoded; a failure is placed after the value.
template <class T, class C = Codec<T>>
void read_text_via_value(TextReader& r, T& out) {
  Json value = r.parse_value();
  try {
    C::read_value(value, out);
  } catch (ReadFailure& f) {
    r.stamp(f);
    throw;
  }
}

// ---- values written ahead ----

// The compact JSON of a T, written by its producer as it went (a store
// streaming its rows) instead of built as a value first. It is written
// unchanged; a command answering with it hands the text on without a copy.
template <class T>
struct Written {
  std::string json;
};

template <class T>
struct Codec<Written<T>> {
  static void write(JsonWriter& w, const Written<T>& v) { w.raw(v.json); }
  static Json shape(ShapeBook& book) { return Codec<T>::shape(book); }
};

// ---- entry points ----

template <class T, class C = Codec<T>>
Expected<T> read_json_text(std::string_view text) {
  try {
    TextReader r(text);
    T out{};
    C::read_text(r, out);
    r.finish();
    return out;
  } catch (ReadFailure& f) {
    return Error{std::move(f.message)};
  }
}

template <class T, class C = Codec<T>>
Expected<T> read_json_value(const Json& value) {
  try {
    T out{};
    C::read_value(value, out);
    return out;
  } catch (ReadFailure& f) {
    return Error{std::move(f.message)};
  }
}

// A stored text read strictly when it reads, else repaired (see "repairing
// reads" above) from its parsed value, the places mended added to `places`.
// Fails, with the strict read's error, only when the text is no JSON or its
// top cannot be read even so.
template <class T, class C = Codec<T>>
Expected<T> read_json_text_repairing(std::string_view text, std::vector<std::string>& places) {
  auto strict = read_json_text<T, C>(text);
  if (strict) return strict;
  Json value;
  try {
    value = parse_json_document(text);
  } catch (ReadFailure&) {
    return strict;
  }
  detail::RepairScope scope{{}, &places};
  detail::RepairScope* outer = std::exchange(detail::tl_repair, &scope);
  auto mended = read_json_value<T, C>(value);
  detail::tl_repair = outer;
  if (!mended) return strict;
  // Read whole from its value after all (a key given twice): the text's own
  // failure is what was mended.
  if (places.empty()) places.push_back(strict.error());
  return mended;
}

template <class T, class C = Codec<T>>
std::string to_json_compact(const T& value) {
  JsonWriter w(false);
  C::write(w, value);
  return w.take();
}

template <class T, class C = Codec<T>>
std::string to_json_pretty(const T& value) {
  JsonWriter w(true);
  C::write(w, value);
  return w.take();
}

// The value tree of a record (key order of the tree is its own).
template <class T, class C = Codec<T>>
Json to_json_value(const T& value) {
  return parse_json_document(to_json_compact<T, C>(value));
}

// Strict parse of a whole document into a free value.
inline Expected<Json> parse_json_text(std::string_view text) {
  try {
    return parse_json_document(text);
  } catch (ReadFailure& f) {
    return Error{std::move(f.message)};
  }
}

}  // namespace quarrow::records
