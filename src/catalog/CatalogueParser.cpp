/*
 * Parses the text of one catalogue file into a Catalogue with linked descriptors, or into one
 * error naming file and line. Parser::run works in two passes: parseLines fills types, fields and
 * defaults line by line and notes type names as plain text, then resolve turns those names into
 * pointers, lays out slots base first and refuses records that contain themselves. Because names
 * wait for the second pass, a type may be used above its definition. The first failure ends the
 * parse, and the half-built catalogue is not handed out.
 */
#include "catalog/CatalogueParser.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>
#include <vector>

namespace lk {

// The parser builds catalogues and descriptors field by field; their members are otherwise
// read-only.
class CatalogueParserAccess {
 public:
  // The accessors return references to the members themselves, so an assignment such as A::id(t) =
  // 7 writes into the descriptor.
  static std::string& module(Catalogue& c) { return c.module_; }
  static std::string& tag(Catalogue& c) { return c.tag_; }
  static std::string& file(Catalogue& c) { return c.file_; }
  static std::deque<MessageType>& types(Catalogue& c) { return c.types_; }
  static std::vector<std::shared_ptr<const Catalogue>>& deps(Catalogue& c) { return c.deps_; }
  static std::string& name(MessageType& t) { return t.name_; }
  static uint16_t& id(MessageType& t) { return t.id_; }
  static const MessageType*& base(MessageType& t) { return t.base_; }
  static std::vector<FieldDef>& own(MessageType& t) { return t.own_; }
  static std::vector<const FieldDef*>& all(MessageType& t) { return t.all_; }
  static void buildPlan(MessageType& t) { t.buildPlan(); }
  static std::map<std::string, int, std::less<>>& index(MessageType& t) { return t.index_; }
  static const Catalogue*& catalogue(MessageType& t) { return t.catalogue_; }
  static int& line(MessageType& t) { return t.line_; }
};

namespace {

using A = CatalogueParserAccess;

// One error with its line, counted from 1. The parsing steps return it in an optional, where an
// empty optional means success, so `if (auto f = step()) return f;` passes a failure up.
struct ParseFailure {
  int line;
  std::string what;
};

// Compares plain ASCII ranges, so the result does not depend on the locale. "_a1" passes; "1a",
// "a-b" and the empty string do not.
bool IsIdentifier(std::string_view s) {
  if (s.empty()) return false;
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!alpha(s[0])) return false;
  for (char c : s)
    if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

// Splits a line into words; a word in double quotes may hold spaces, with \" and \\ inside.
std::optional<std::vector<std::string>> Tokenize(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    std::string tok;
    // The quotes stay on the token. They tell a text from a bare word, and they make an explicit
    // "" two characters long, so fieldLine does not take it for a missing default.
    if (c == '"') {
      tok.push_back('"');
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char q = line[i++];
        // A backslash keeps the next character as it is, whatever it is, so \n gives a plain n. An
        // escaped quote ends up bare inside the token, which does no harm because later code
        // strips just the outer pair.
        if (q == '\\' && i < line.size()) {
          tok.push_back(line[i++]);
          continue;
        }
        if (q == '"') {
          closed = true;
          break;
        }
        tok.push_back(q);
      }
      if (!closed) return std::nullopt;
      tok.push_back('"');
      // A closing quote must also end the word: "a"b is an error, not two tokens.
      if (i < line.size() && line[i] != ' ' && line[i] != '\t') return std::nullopt;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') tok.push_back(line[i++]);
    }
    out.push_back(std::move(tok));
  }
  return out;
}

bool IsQuoted(const std::string& t) { return t.size() >= 2 && t.front() == '"' && t.back() == '"'; }

// The whole text has to be one number that fits T. from_chars reports a value out of range through
// ec, and p shows where it stopped, so "12x" is refused because p stands at the x. An unsigned T
// takes no minus sign, so "-1" fails there too.
template <class T>
std::optional<T> ParseInteger(std::string_view s) {
  T v{};
  if (s.empty()) return std::nullopt;
  if (s[0] == '+') return std::nullopt;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Spelling must match exactly. A near miss such as "int32" is no scalar, so ParseValueExpr takes
// it for a record name and the error comes later, from resolve, as an unknown type.
std::optional<FieldKind> ScalarKind(std::string_view s) {
  static const std::map<std::string_view, FieldKind> kinds = {
      {"Int32", FieldKind::kInt32},
      {"UInt32", FieldKind::kUInt32},
      {"Int16", FieldKind::kInt16},
      {"Int64", FieldKind::kInt64},
      {"UInt64", FieldKind::kUInt64},
      {"Double", FieldKind::kDouble},
      {"String", FieldKind::kString},
      {"Boolean", FieldKind::kBoolean},
      {"Nullable<Int32>", FieldKind::kNullableInt32}};
  auto it = kinds.find(s);
  if (it == kinds.end()) return std::nullopt;
  return it->second;
}

// One value's type: a scalar, Shared<Name>, or a bare name (which must be a record).
struct ValueExpr {
  FieldKind kind;
  std::string target;
};

// Scalars are tried first, so a type that shares a scalar's name cannot be reached as a field
// type. The size test demands at least one character between the brackets: "Shared<A>" has 9 and
// passes, "Shared<>" has 8 and fails. A List<...> matches no branch, which is why lists cannot
// hold lists.
std::optional<ValueExpr> ParseValueExpr(std::string_view s) {
  if (auto k = ScalarKind(s)) return ValueExpr{*k, {}};
  constexpr std::string_view kShared = "Shared<";
  if (s.substr(0, kShared.size()) == kShared && s.size() > kShared.size() + 1 && s.back() == '>') {
    std::string_view inner = s.substr(kShared.size(), s.size() - kShared.size() - 1);
    if (!IsIdentifier(inner)) return std::nullopt;
    return ValueExpr{FieldKind::kShared, std::string(inner)};
  }
  if (IsIdentifier(s)) return ValueExpr{FieldKind::kRecord, std::string(s)};
  return std::nullopt;
}

struct PendingType {
  std::string baseName;
  int baseLine = 0;
  std::vector<std::string> targets;  // per own field: the name to resolve, or ""
  std::unordered_set<std::string> fieldNames;  // so a repeated name is found in constant time
};

class Parser {
 public:
  Parser(std::string_view text, const std::string& file, const CatalogueParser::Lookup& outside)
      : text_(text), outside_(outside) {
    cat_ = std::make_shared<Catalogue>();
    file_ = file;
  }
  std::string file_;

  CatalogueParse run() {
    CatalogueParse out;
    if (auto f = parseLines()) {
      out.error = file_ + ":" + std::to_string(f->line) + ": " + f->what;
      return out;
    }
    if (auto f = resolve()) {
      out.error = file_ + ":" + std::to_string(f->line) + ": " + f->what;
      return out;
    }
    out.catalogue = cat_;
    return out;
  }

 private:
  using Failure = std::optional<ParseFailure>;

  Failure parseLines();
  Failure typeLine(const std::vector<std::string>& w, int line);
  Failure fieldLine(const std::vector<std::string>& w, int line);
  Failure countLine(const std::vector<std::string>& w, int line);
  Failure resolve();
  Failure layout(MessageType& t, std::set<const MessageType*>& visiting);
  Failure checkRecordCycles();
  const MessageType* lookup(const std::string& name);

  std::string_view text_;
  // Held by reference: the callable given to Parse must live as long as the parser, which is a
  // local of that call.
  const CatalogueParser::Lookup& outside_;
  std::shared_ptr<Catalogue> cat_;
  std::vector<PendingType> pending_;  // parallel to cat_->types_
  // Types of this file by name, as writable pointers because layout still has to fill them. They
  // point into the catalogue's deque, where push_back does not move existing elements.
  std::map<std::string, MessageType*, std::less<>> own_;
  std::set<uint16_t> ids_;
  bool sawHeader_ = false;
  bool sawCount_ = false;
  // The last line that was neither blank nor a comment; the error for a missing count line points
  // there, not at trailing blank lines.
  int lastLine_ = 0;
  std::set<const MessageType*> laidOut_;
};

Parser::Failure Parser::parseLines() {
  int lineNo = 0;
  size_t pos = 0;
  // The test is <=, so an empty text still runs once and text after the last newline is read as a
  // line. When no newline is left, end is the text's size and the loop stops through the breaks,
  // since pos would then lie past the end.
  while (pos <= text_.size()) {
    size_t end = text_.find('\n', pos);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view line = text_.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t first = line.find_first_not_of(" \t");
    // A # starts a comment only as the first visible character; further along a line it is
    // ordinary text, as in a quoted tag.
    if (first == std::string_view::npos || line[first] == '#') {
      if (end == text_.size()) break;
      continue;
    }
    lastLine_ = lineNo;
    auto words = Tokenize(line);
    if (!words) return ParseFailure{lineNo, "unterminated or misplaced quoted text"};
    // Tested after blank lines and comments are skipped, so those may still follow the count line.
    if (sawCount_) return ParseFailure{lineNo, "nothing may follow the count line"};
    const bool indented = first > 0;
    const std::string& head = (*words)[0];
    if (!sawHeader_) {
      if (indented || head != "catalogue")
        return ParseFailure{lineNo, "the first line must be: catalogue <module> \"<tag>\""};
      if (words->size() != 3 || !IsIdentifier((*words)[1]) || !IsQuoted((*words)[2]))
        return ParseFailure{lineNo, "expected: catalogue <module> \"<tag>\""};
      A::module(*cat_) = (*words)[1];
      A::tag(*cat_) = (*words)[2].substr(1, (*words)[2].size() - 2);
      sawHeader_ = true;
    } else if (indented) {
      if (auto f = fieldLine(*words, lineNo)) return f;
    } else if (head == "message" || head == "record") {
      if (auto f = typeLine(*words, lineNo)) return f;
    } else if (head == "count") {
      if (auto f = countLine(*words, lineNo)) return f;
    } else if (head == "catalogue") {
      return ParseFailure{lineNo, "a second catalogue line"};
    } else {
      return ParseFailure{lineNo, "unknown line '" + head +
                                      "' (expected message, record, count, or an indented field)"};
    }
    if (end == text_.size()) break;
  }
  if (!sawHeader_) return ParseFailure{std::max(lineNo, 1), "no catalogue line"};
  if (!sawCount_) return ParseFailure{std::max(lastLine_, 1), "no count line at the end"};
  return std::nullopt;
}

Parser::Failure Parser::typeLine(const std::vector<std::string>& w, int line) {
  const bool isMessage = w[0] == "message";
  MessageType t;
  PendingType p;
  if (isMessage) {
    if (w.size() != 3 && w.size() != 5)
      return ParseFailure{line, "expected: message <TypeName> <typeId> [: <BaseTypeName>]"};
    if (w.size() == 5) {
      if (w[3] != ":" || !IsIdentifier(w[4]))
        return ParseFailure{line, "expected ': <BaseTypeName>' after the type id"};
      p.baseName = w[4];
      p.baseLine = line;
    }
    auto id = ParseInteger<uint32_t>(w[2]);
    // Parsed as 32 bits and then checked, so 65536 is refused instead of wrapping to 0 in the
    // 16-bit id. Ids are compared within this file only.
    if (!id || *id == 0 || *id > 65535)
      return ParseFailure{line, "type id '" + w[2] + "' is not a number from 1 to 65535"};
    if (!ids_.insert(static_cast<uint16_t>(*id)).second)
      return ParseFailure{line, "type id " + w[2] + " is used twice"};
    A::id(t) = static_cast<uint16_t>(*id);
  } else if (w.size() != 2) {
    return ParseFailure{line, "expected: record <TypeName>"};
  }
  if (!IsIdentifier(w[1])) return ParseFailure{line, "'" + w[1] + "' is not a type name"};
  if (own_.count(w[1])) return ParseFailure{line, "type " + w[1] + " is defined twice"};
  A::name(t) = w[1];
  A::line(t) = line;
  A::catalogue(t) = cat_.get();
  auto& types = A::types(*cat_);
  // Added to types, own_ and pending_ together: fieldLine takes the back of types and pending_ as
  // the current type, and resolve pairs them by index.
  types.push_back(std::move(t));
  own_.emplace(w[1], &types.back());
  pending_.push_back(std::move(p));
  return std::nullopt;
}

Parser::Failure Parser::fieldLine(const std::vector<std::string>& w, int line) {
  auto& types = A::types(*cat_);
  if (types.empty()) return ParseFailure{line, "a field line before any message or record"};
  MessageType& t = types.back();
  PendingType& p = pending_.back();
  if (w.size() < 2)
    return ParseFailure{line, "expected: <fieldName> <Type> [= <default>] [secret]"};
  FieldDef f;
  f.name = w[0];
  f.line = line;
  if (!IsIdentifier(f.name) || f.name.rfind("__", 0) == 0)
    return ParseFailure{line, "'" + f.name + "' is not a field name"};
  if (!p.fieldNames.insert(f.name).second)
    return ParseFailure{line, "field " + f.name + " is declared twice in " + t.typeName()};
  f.type.text = w[1];
  std::string target;
  constexpr std::string_view kList = "List<";
  std::string_view ts = w[1];
  if (ts.substr(0, kList.size()) == kList && ts.size() > kList.size() + 1 && ts.back() == '>') {
    // For "List<Shared<A>>", 15 characters long, this passes on the 9 from position 5,
    // "Shared<A>"; elem then becomes kShared and target "A".
    auto inner = ParseValueExpr(ts.substr(kList.size(), ts.size() - kList.size() - 1));
    if (!inner) return ParseFailure{line, "unknown list element type in '" + w[1] + "'"};
    f.type.kind = FieldKind::kList;
    f.type.elem = inner->kind;
    target = inner->target;
  } else {
    auto v = ParseValueExpr(ts);
    if (!v) return ParseFailure{line, "unknown type '" + w[1] + "'"};
    f.type.kind = v->kind;
    f.type.elem = v->kind;
    target = v->target;
  }
  size_t i = 2;
  // The order is fixed: a default comes before `secret`. A word left over after both is an error,
  // so a misspelled `secret` does not pass unnoticed.
  if (i < w.size() && w[i] == "=") {
    if (i + 1 >= w.size()) return ParseFailure{line, "'=' without a default value"};
    f.defaultText = w[i + 1];
    i += 2;
  }
  if (i < w.size() && w[i] == "secret") {
    f.secret = true;
    ++i;
  }
  if (i != w.size()) return ParseFailure{line, "unexpected '" + w[i] + "' after the field type"};

  // The default of a scalar field: the zero of its type unless the schema gives one.
  const std::string& d = f.defaultText;
  auto bad = [&](std::string why) {
    return ParseFailure{line, "default '" + d + "' of " + f.name + ": " + why};
  };
  // An empty defaultText means that the line gave no default. Every accepted default is stored
  // with the same C++ type as the zero in the else branch, so a slot's type does not depend on
  // whether the schema spelled the value out.
  if (!d.empty()) {
    switch (f.type.kind) {
      case FieldKind::kInt32:
      case FieldKind::kInt16:
      case FieldKind::kInt64: {
        // Read at full width first and then held to the field's own range: 40000 parses, but
        // exceeds 32767, so an Int16 field refuses it while an Int32 field takes it.
        auto v = ParseInteger<int64_t>(d);
        int64_t lo = f.type.kind == FieldKind::kInt16   ? std::numeric_limits<int16_t>::min()
                     : f.type.kind == FieldKind::kInt32 ? std::numeric_limits<int32_t>::min()
                                                        : std::numeric_limits<int64_t>::min();
        int64_t hi = f.type.kind == FieldKind::kInt16   ? std::numeric_limits<int16_t>::max()
                     : f.type.kind == FieldKind::kInt32 ? std::numeric_limits<int32_t>::max()
                                                        : std::numeric_limits<int64_t>::max();
        if (!v || *v < lo || *v > hi) return bad("not an integer of the field's width");
        f.defaultValue.set(*v);
        break;
      }
      case FieldKind::kNullableInt32: {
        // Leaves defaultValue unset, the same state as a nullable field without a default.
        if (d == "null") break;
        auto v = ParseInteger<int32_t>(d);
        if (!v) return bad("not null or a 32-bit integer");
        // Widened to int64_t because the writer tells a value from null by asking whether the slot
        // holds an int64_t.
        f.defaultValue.set(static_cast<int64_t>(*v));
        break;
      }
      case FieldKind::kUInt32:
      case FieldKind::kUInt64: {
        auto v = ParseInteger<uint64_t>(d);
        if (!v || (f.type.kind == FieldKind::kUInt32 && *v > std::numeric_limits<uint32_t>::max()))
          return bad("not an unsigned integer of the field's width");
        f.defaultValue.set(*v);
        break;
      }
      case FieldKind::kDouble: {
        std::string s(d);
        char* endp = nullptr;
        // strtod sets errno on a range error but does not clear it, so a stale ERANGE from earlier
        // code would refuse a good number. With the reset, "1e999" fails by ERANGE and "1.5x"
        // because endp stops at the x.
        errno = 0;
        double v = std::strtod(s.c_str(), &endp);
        if (s.empty() || *endp != '\0' || errno == ERANGE) return bad("not a number");
        f.defaultValue.set(v);
        break;
      }
      case FieldKind::kBoolean:
        if (d != "true" && d != "false") return bad("not true or false");
        f.defaultValue.set(d == "true");
        break;
      case FieldKind::kString:
        if (!IsQuoted(d)) return bad("a text default is written in double quotes");
        // Strips the outer quotes: the token "a b" has 5 characters, and the 3 from position 1 are
        // kept.
        f.defaultValue.set(d.substr(1, d.size() - 2));
        break;
      default:
        return bad("only scalar fields take a default");
    }
  } else {
    switch (f.type.kind) {
      case FieldKind::kInt32:
      case FieldKind::kInt16:
      case FieldKind::kInt64:
        f.defaultValue.set(int64_t{0});
        break;
      case FieldKind::kUInt32:
      case FieldKind::kUInt64:
        f.defaultValue.set(uint64_t{0});
        break;
      case FieldKind::kDouble:
        f.defaultValue.set(0.0);
        break;
      case FieldKind::kString:
        f.defaultValue.set(std::string());
        break;
      case FieldKind::kBoolean:
        f.defaultValue.set(false);
        break;
      default:
        break;  // null, or made per object (records, lists)
    }
  }
  // Fields and targets grow together, so targets[k] names the type of own[k]; scalars push an
  // empty name to keep the two in step. This vector may move its elements as it grows, so pointers
  // to fields are taken only in layout, when all lines are read.
  A::own(t).push_back(std::move(f));
  p.targets.push_back(std::move(target));
  return std::nullopt;
}

// Compares the totals the file states with what was parsed, so a file cut short or missing lines
// is refused even if each line is well formed. Fields are those written in the file; inherited
// ones are not counted again. A type with two fields and a derived one adding three give fields=5.
Parser::Failure Parser::countLine(const std::vector<std::string>& w, int line) {
  if (w.size() != 4) return ParseFailure{line, "expected: count types=<N> messages=<M> fields=<F>"};
  const char* keys[] = {"types=", "messages=", "fields="};
  size_t want[3] = {};
  for (int i = 0; i < 3; ++i) {
    std::string_view s = w[i + 1];
    std::string_view k = keys[i];
    auto v = s.substr(0, k.size()) == k ? ParseInteger<size_t>(s.substr(k.size())) : std::nullopt;
    if (!v) return ParseFailure{line, "expected: count types=<N> messages=<M> fields=<F>"};
    want[i] = *v;
  }
  size_t have[3] = {cat_->types().size(), cat_->messageCount(), cat_->fieldCount()};
  const char* what[] = {"types", "messages", "fields"};
  for (int i = 0; i < 3; ++i)
    if (want[i] != have[i])
      return ParseFailure{line, std::string("count says ") + what[i] + "=" +
                                    std::to_string(want[i]) + " but the file has " +
                                    std::to_string(have[i])};
  sawCount_ = true;
  return std::nullopt;
}

// Finds a type by name, this file's own types before those outside, so a local definition hides an
// earlier catalogue's type of the same name. An outside hit also puts its catalogue into deps_,
// once per catalogue, because the descriptors will keep plain pointers into it. Own types return
// before that step, so a catalogue does not hold a reference to itself and stay alive for good.
const MessageType* Parser::lookup(const std::string& name) {
  if (auto it = own_.find(name); it != own_.end()) return it->second;
  const MessageType* t = outside_ ? outside_(name) : nullptr;
  if (t) {
    auto dep = t->catalogue().shared_from_this();
    auto& deps = A::deps(*cat_);
    bool have = false;
    for (auto& d : deps) have = have || d == dep;
    if (!have) deps.push_back(dep);
  }
  return t;
}

// Bases and field targets of all types are linked before any layout starts, because layout follows
// base pointers and checkRecordCycles follows field targets. The cycle check comes last since it
// walks the complete field lists that layout builds, inherited fields included.
Parser::Failure Parser::resolve() {
  auto& types = A::types(*cat_);
  for (size_t i = 0; i < types.size(); ++i) {
    MessageType& t = types[i];
    PendingType& p = pending_[i];
    if (!p.baseName.empty()) {
      const MessageType* b = lookup(p.baseName);
      if (!b) return ParseFailure{p.baseLine, "unknown base type '" + p.baseName + "'"};
      A::base(t) = b;
    }
    auto& own = A::own(t);
    for (size_t k = 0; k < own.size(); ++k) {
      FieldDef& f = own[k];
      const std::string& name = p.targets[k];
      if (name.empty()) continue;
      const MessageType* target = lookup(name);
      if (!target) return ParseFailure{f.line, "unknown type '" + name + "' in " + f.type.text};
      FieldKind vk = f.type.valueKind();
      if (vk == FieldKind::kShared && target->isRecord())
        return ParseFailure{f.line, name + " is a value record; Shared<> needs a message type"};
      if (vk == FieldKind::kRecord && !target->isRecord())
        return ParseFailure{f.line, name + " is a message type; write Shared<" + name + ">"};
      f.type.target = target;
    }
  }
  std::set<const MessageType*> visiting;
  for (MessageType& t : types)
    if (auto f = layout(t, visiting)) return f;
  return checkRecordCycles();
}

// Base chains and records inside records are walked recursively here and when objects are
// made, read and written; a file could nest them without end, so a depth beyond this, far
// past any real catalogue and as deep as a read follows records, is an error of the file.
constexpr size_t kMaxTypeNesting = 100;

// Lays out a type's slots, base fields first; a base chain that comes back to a type fails.
Parser::Failure Parser::layout(MessageType& t, std::set<const MessageType*>& visiting) {
  // A finished type returns at once, so a base with many derived types is laid out one time.
  // visiting holds just the chain being walked, so meeting a type in it means a loop. Entries left
  // there by a failure do not matter, as the parse ends with it.
  if (laidOut_.count(&t) || &t.catalogue() != cat_.get()) return std::nullopt;
  if (visiting.count(&t))
    return ParseFailure{A::line(t), "the base chain of " + t.typeName() + " comes back to it"};
  if (visiting.size() >= kMaxTypeNesting)
    return ParseFailure{A::line(t), "the base chain through " + t.typeName() + " is longer than " +
                                        std::to_string(kMaxTypeNesting) + " types"};
  visiting.insert(&t);
  auto& all = A::all(t);
  auto& index = A::index(t);
  all.clear();
  index.clear();
  if (const MessageType* b = t.base()) {
    // A base in this file may be defined further down, so it is laid out first. base() gives a
    // const pointer; own_ supplies the writable one, and the name is sure to be there because
    // lookup took the base from own_. A base from another catalogue already has its fields.
    if (&b->catalogue() == cat_.get()) {
      if (auto f = layout(*own_.find(b->typeName())->second, visiting)) return f;
    }
    all = b->fields();
  }
  for (size_t i = 0; i < all.size(); ++i) index.emplace(all[i]->name, static_cast<int>(i));
  for (const FieldDef& f : A::own(t)) {
    // fieldLine has refused repeats among a type's own fields, so a hit here comes from the base,
    // and t.base() in the message is not null.
    if (index.count(f.name))
      return ParseFailure{f.line, "field " + f.name + " of " + t.typeName() +
                                      " repeats a field of its base " + t.base()->typeName()};
    // The index is the slot number, the position in all. With two base fields in slots 0 and 1,
    // three own fields get 2, 3 and 4, so a base field keeps its slot in derived types.
    index.emplace(f.name, static_cast<int>(all.size()));
    all.push_back(&f);
  }
  A::buildPlan(t);
  // Must leave visiting before the next type is laid out; otherwise a later type with this chain
  // would count it towards the length limit.
  visiting.erase(&t);
  laidOut_.insert(&t);
  return std::nullopt;
}

// A value record is embedded by value, so one that holds itself, directly or through other
// records, would have no end.
Parser::Failure Parser::checkRecordCycles() {
  // A depth-first walk: white is not seen yet, grey is on the current path, black is finished. A
  // link to a grey record closes a cycle, while one to a black record is merely a second use.
  // White is the zero value, so color[x] on a new key starts out white.
  enum Color { kWhite, kGrey, kBlack };
  std::map<const MessageType*, Color> color;
  std::vector<const MessageType*> path;
  std::function<Failure(const MessageType*)> visit = [&](const MessageType* r) -> Failure {
    color[r] = kGrey;
    path.push_back(r);
    for (const FieldDef* f : r->fields()) {
      // Only a record held directly is followed. A list can be empty and a shared reference can be
      // null, so neither forces endless nesting.
      if (f->type.kind != FieldKind::kRecord) continue;
      const MessageType* next = f->type.target;
      // Types of other catalogues were complete before this file was read and cannot lead back
      // into it.
      if (&next->catalogue() != cat_.get()) continue;
      if (color[next] == kGrey) {
        std::string chain;
        bool on = false;
        // Skips the part of the path that leads into the cycle. With the path A, B, C and a field
        // of C of type B, the chain starts at B and the message reads B -> C -> B.
        for (const MessageType* p : path) {
          on = on || p == next;
          if (on) chain += p->typeName() + " -> ";
        }
        return ParseFailure{f->line, "value record " + next->typeName() + " contains itself (" +
                                         chain + next->typeName() + ")"};
      }
      if (color[next] == kWhite) {
        if (path.size() >= kMaxTypeNesting)
          return ParseFailure{f->line, "value record " + next->typeName() +
                                           " is nested deeper than " +
                                           std::to_string(kMaxTypeNesting) + " records"};
        if (auto fail = visit(next)) return fail;
      }
    }
    path.pop_back();
    // Black only after all fields are done, so records reached again from other types are not
    // walked twice.
    color[r] = kBlack;
    return std::nullopt;
  };
  // Messages are starting points as well as records; the walk marks what it reaches, so later
  // rounds skip it.
  for (const MessageType& t : cat_->types())
    if (color[&t] == kWhite)
      if (auto f = visit(&t)) return f;
  return std::nullopt;
}

}  // namespace

CatalogueParse CatalogueParser::Parse(std::string_view text, const std::string& file,
                                      const Lookup& outside) {
  Parser p(text, file, outside);
  CatalogueParse r = p.run();
  // Set on success alone, since a failed parse has no catalogue to write to; its error text
  // already carries the file name.
  if (r.ok()) A::file(*r.catalogue) = file;
  return r;
}

}  // namespace lk
