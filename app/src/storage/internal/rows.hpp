#pragma once
// Rows declared once. Beside a record's Record<T> descriptor, a Row<T>
// descriptor names its table and its columns, each with the member it holds:
//
//   template <> struct Row<KernelPlan> {
//     static constexpr std::string_view table = "kernel_plans";
//     static constexpr auto columns() {
//       return FieldList{column("id", &KernelPlan::id), column("task_id", &KernelPlan::task_id), ...};
//     }
//   };
//
// Everything else is derived from it: the select list, the row reader (column
// i of the statement is the i-th column), the binder (?1 onwards, in column
// order) and the INSERT and upsert statements. A column's codec follows the
// member's type: texts, integers, flags and counts as SQL values; lists, maps
// and records as compact JSON read leniently (bad text gives the empty value).
// `computed(...)` marks a column that is selected but never written, and
// `key(...)` the column that names the row, and `read_as(sql)` one that is
// selected through an expression of the row.
//
// Every stored value is read through its column: a value of another storage
// class or out of its type's range reads as its nearest value or its
// fallback (Statement's reads), and a text the record declares as one of a
// few words (records/word_codec.hpp) that holds another reads as the list's
// fallback word. A row read so is told to the user once, by the record it
// holds: Row<T>::repaired_record(db, row) where the table names one (a tab, a
// project), else the table and the row's first column. A row whose key
// cannot be read is left out of what is read, and told; the others load.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "records/record_kit.hpp"
#include "records/word_codec.hpp"
#include "storage/internal/sql.hpp"
#include "storage/terminal_records.hpp"

namespace quarrow::storage {

template <class T>
struct Row;

// ---- column codecs ----

template <class M, class = void>
struct ColumnCodec;

template <>
struct ColumnCodec<std::string> {
  static void read(const Statement& r, int i, std::string& out) { out.assign(r.text_view(i)); }
  static void bind(Statement& s, int i, const std::string& v) { s.bind(i, v); }
};

template <>
struct ColumnCodec<std::optional<std::string>> {
  static void read(const Statement& r, int i, std::optional<std::string>& out) {
    if (r.is_null(i)) {
      out.reset();
    } else {
      if (!out) out.emplace();
      out->assign(r.text_view(i));
    }
  }
  static void bind(Statement& s, int i, const std::optional<std::string>& v) { s.bind(i, v); }
};

template <>
struct ColumnCodec<bool> {
  static void read(const Statement& r, int i, bool& out) { out = r.flag(i); }
  static void bind(Statement& s, int i, bool v) { s.bind(i, v); }
};

template <>
struct ColumnCodec<std::int64_t> {
  static void read(const Statement& r, int i, std::int64_t& out) { out = r.integer(i); }
  static void bind(Statement& s, int i, std::int64_t v) { s.bind(i, v); }
};

template <>
struct ColumnCodec<std::uint64_t> {
  static void read(const Statement& r, int i, std::uint64_t& out) { out = r.count(i); }
  static void bind(Statement& s, int i, std::uint64_t v) { s.bind_count(i, v); }
};

template <>
struct ColumnCodec<std::optional<std::uint64_t>> {
  static void read(const Statement& r, int i, std::optional<std::uint64_t>& out) {
    out = r.optional_count(i);
  }
  static void bind(Statement& s, int i, const std::optional<std::uint64_t>& v) { s.bind_count(i, v); }
};

template <>
struct ColumnCodec<std::optional<std::int32_t>> {
  static void read(const Statement& r, int i, std::optional<std::int32_t>& out) { out = r.optional_i32(i); }
  static void bind(Statement& s, int i, const std::optional<std::int32_t>& v) { s.bind(i, v); }
};

template <>
struct ColumnCodec<double> {
  static void read(const Statement& r, int i, double& out) { out = r.real(i); }
  static void bind(Statement& s, int i, double v) { s.bind(i, v); }
};

// A NOT NULL column of compact JSON: text that does not read as the member's
// type gives its empty value.
template <class M>
struct JsonColumn {
  static void read(const Statement& r, int i, M& out) {
    auto value = records::read_json_text<M>(r.text_view(i));
    if (!value.ok()) r.mark_repaired();
    out = value.ok() ? std::move(value).value() : M{};
  }
  static void bind(Statement& s, int i, const M& v) { s.bind(i, records::to_json_compact(v)); }
};

// A nullable column of compact JSON: NULL, the text null and text that does
// not read give none; none is written as NULL.
template <class M>
struct OptionalJsonColumn {
  static void read(const Statement& r, int i, M& out) {
    if (r.is_null(i)) {
      out.reset();
      return;
    }
    auto value = records::read_json_text<M>(r.text_view(i));
    if (!value.ok()) r.mark_repaired();
    out = value.ok() ? std::move(value).value() : M{};
  }
  static void bind(Statement& s, int i, const M& v) {
    if (v) {
      s.bind(i, records::to_json_compact(*v));
    } else {
      s.bind_null(i);
    }
  }
};

// The column that names the row (see Statement::key_text).
struct KeyColumn {
  static void read(const Statement& r, int i, std::string& out) { out.assign(r.key_text(i)); }
  static void bind(Statement& s, int i, const std::string& v) { s.bind(i, v); }
};

// A message's blocks: read and written through the store's block codecs,
// which keep their tools' outputs within their bound.
template <>
struct ColumnCodec<std::optional<std::vector<ChatMessageBlock>>> {
  static void read(const Statement& r, int i, std::optional<std::vector<ChatMessageBlock>>& out) {
    OptionalJsonColumn<std::optional<std::vector<ChatMessageBlock>>>::read(r, i, out);
    if (out) chat::keep_tool_outputs_within_bound(*out);
  }
  static void bind(Statement& s, int i, const std::optional<std::vector<ChatMessageBlock>>& v) {
    s.bind(i, encode_json_optional_blocks(v));
  }
};

template <class T>
struct ColumnCodec<std::vector<T>> : JsonColumn<std::vector<T>> {};
template <class T>
struct ColumnCodec<std::map<std::string, T>> : JsonColumn<std::map<std::string, T>> {};
// Optional texts and numbers have their own codecs above; any other optional is JSON.
template <class T>
struct ColumnCodec<std::optional<T>> : OptionalJsonColumn<std::optional<T>> {};

// ---- columns ----

template <class C, class M, class Codec>
struct Column {
  using Class = C;
  std::string_view name;
  M C::*member;
  bool stored = true;              // false: selected, never written
  std::string_view read_sql = {};  // what is selected for it, when not the column itself

  constexpr Column computed() const {
    Column c = *this;
    c.stored = false;
    return c;
  }
  constexpr Column read_as(std::string_view sql) const {
    Column c = *this;
    c.read_sql = sql;
    return c;
  }
};

template <class C, class M>
constexpr auto column(std::string_view name, M C::*member) {
  return Column<C, M, ColumnCodec<M>>{name, member};
}
template <class C>
constexpr auto key(std::string_view name, std::string C::*member) {
  return Column<C, std::string, KeyColumn>{name, member};
}
template <class Codec, class C, class M>
constexpr auto column_as(std::string_view name, M C::*member) {
  return Column<C, M, Codec>{name, member};
}

namespace rows {

template <class T, class F>
void each_column(F&& f) {
  records::apply_fields([&](const auto&... c) { (f(c), ...); }, Row<T>::columns());
}

template <class C>
struct CodecOf;
template <class C, class M, class Codec>
struct CodecOf<Column<C, M, Codec>> {
  using Type = Codec;
};

std::string join_names(const std::vector<std::string_view>& names, std::string_view separator);

template <class T>
std::vector<std::string_view> names(bool stored_only) {
  std::vector<std::string_view> out;
  each_column<T>([&](const auto& c) {
    if (!stored_only || c.stored) out.push_back(c.name);
  });
  return out;
}

// "?1, ?2, ..., ?n".
std::string placeholders(std::size_t count);

// What a select list names for each column: the column, or its expression named as it.
template <class T>
std::vector<std::string> selected() {
  std::vector<std::string> out;
  each_column<T>([&](const auto& c) {
    out.push_back(c.read_sql.empty() ? std::string(c.name)
                                     : std::string(c.read_sql) + " AS " + std::string(c.name));
  });
  return out;
}

}  // namespace rows

// ---- what the declaration yields ----

// "id, task_id, ..." in column order, each column read as its row declares.
template <class T>
const std::string& select_list() {
  static const std::string list = [] {
    const auto items = rows::selected<T>();
    return rows::join_names(std::vector<std::string_view>(items.begin(), items.end()), ", ");
  }();
  return list;
}

// "SELECT <columns> FROM <table>"; the caller adds its conditions.
template <class T>
const std::string& select_from() {
  static const std::string sql = "SELECT " + select_list<T>() + " FROM " + std::string(Row<T>::table);
  return sql;
}

// The number of written columns, so a caller knows where its own parameters start.
template <class T>
std::size_t stored_column_count() {
  return rows::names<T>(true).size();
}

// "INSERT INTO <table> (<stored columns>, <extra>) VALUES (?1, ...)"; the
// extra columns take the parameters after the row's. Callers on busy paths
// keep the text in a static.
template <class T>
std::string insert_sql(std::initializer_list<std::string_view> extra, std::string_view verb = "INSERT") {
  auto names = rows::names<T>(true);
  names.insert(names.end(), extra.begin(), extra.end());
  return std::string(verb) + " INTO " + std::string(Row<T>::table) + " (" + rows::join_names(names, ", ") +
         ") VALUES (" + rows::placeholders(names.size()) + ")";
}

template <class T>
const std::string& insert_sql() {
  static const std::string sql = insert_sql<T>({});
  return sql;
}

// insert_sql followed by "ON CONFLICT(<target>) DO UPDATE SET c = excluded.c, ..." for `update`;
// `conflict_where` names the rows of a partial unique index.
template <class T>
std::string upsert_sql(std::string_view conflict_target, std::initializer_list<std::string_view> update,
                       std::initializer_list<std::string_view> extra = {},
                       std::string_view conflict_where = {}) {
  std::string sql = insert_sql<T>(extra) + " ON CONFLICT(" + std::string(conflict_target) + ")";
  if (!conflict_where.empty()) sql += " WHERE " + std::string(conflict_where);
  sql += " DO UPDATE SET ";
  bool first = true;
  for (auto name : update) {
    if (!first) sql += ", ";
    first = false;
    sql += std::string(name) + " = excluded." + std::string(name);
  }
  return sql;
}

namespace rows {

template <class T>
RepairedRecord repaired_record(const Statement& r, const T& row) {
  if constexpr (requires { Row<T>::repaired_record(r.connection(), row); }) {
    return Row<T>::repaired_record(r.connection(), row);
  } else {
    RepairedRecord record{"存储表 " + std::string(Row<T>::table) + " 的记录", {}};
    bool first = true;
    each_column<T>([&](const auto& c) {
      if constexpr (std::is_same_v<std::decay_t<decltype(row.*(c.member))>, std::string>) {
        if (first) record.name = row.*(c.member);
      }
      first = false;
    });
    return record;
  }
}

}  // namespace rows

namespace rows {

// A column whose record field is one of a few words keeps to them.
template <class T, class Col, class M>
void keep_to_words(const Statement& r, const Col& c, M& value) {
  if constexpr (records::is_record<T>::value) {
    records::apply_fields(
        [&](const auto&... f) {
          auto one = [&](const auto& fd) {
            using FD = std::decay_t<decltype(fd)>;
            using Words = typename records::WordsOf<typename FD::Codec>::type;
            if constexpr (!std::is_void_v<Words> && std::is_same_v<typename FD::Member, M>) {
              if (fd.member == c.member && records::keep_to_words<Words>(value)) r.mark_repaired();
            }
          };
          (one(f), ...);
        },
        records::Record<T>::fields());
  }
}

}  // namespace rows

// Reads the current row into `out`, column i into the i-th column's member;
// a row that read repaired is told (see above). False, and told, for a row
// whose key cannot be read.
template <class T>
bool read_row_into(const Statement& r, T& out) {
  try {
    int i = 0;
    rows::each_column<T>([&](const auto& c) {
      using Codec = typename rows::CodecOf<std::decay_t<decltype(c)>>::Type;
      Codec::read(r, i++, out.*(c.member));
      rows::keep_to_words<T>(r, c, out.*(c.member));
    });
  } catch (const UnreadableRow& unreadable) {
    (void)r.take_repaired();
    note_unreadable_row(Row<T>::table, unreadable.column);
    return false;
  }
  if (r.take_repaired()) note_repaired_record(rows::repaired_record(r, out));
  return true;
}

// The current row; none (and told) when its key cannot be read.
template <class T>
std::optional<T> read_row(const Statement& r) {
  T out{};
  if (!read_row_into(r, out)) return std::nullopt;
  return out;
}

// Binds the stored columns from ?first on; returns the next free parameter.
template <class T>
int bind_row(Statement& s, const T& value, int first = 1) {
  int i = first;
  rows::each_column<T>([&](const auto& c) {
    using Codec = typename rows::CodecOf<std::decay_t<decltype(c)>>::Type;
    if (c.stored) Codec::bind(s, i++, value.*(c.member));
  });
  return i;
}

// Every row of a statement that selects select_list<T>().
template <class T>
std::vector<T> read_rows(Statement& s) {
  std::vector<T> out;
  while (s.step())
    if (auto row = read_row<T>(s)) out.push_back(std::move(*row));
  return out;
}

}  // namespace quarrow::storage
