/*
 * Turns a message and what it refers to into text, either as an indented tree or with one line per
 * top-level field. Both forms walk the fields through a Dumper, whose map of objects already met
 * both numbers them and stops cycles, so a single Dumper has to serve a whole dump. DumpHidesField
 * is asked before a field's value is touched, so nothing below a hidden field is walked. Values
 * that are not objects or lists end in DumpScalar.
 */
#include "catalog/MessageDump.h"

#include <cctype>
#include <cstdio>
#include <unordered_map>

#include "runtime/Log.h"

namespace lk {

namespace {

// `needle` must be lower case, because only the characters of `s` are folded. "authToken" matches
// "token" at i = 4, and an empty needle matches every text.
bool ContainsNoCase(const std::string& s, std::string_view needle) {
  if (needle.size() > s.size()) return false;
  for (size_t i = 0; i + needle.size() <= s.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && std::tolower(static_cast<unsigned char>(s[i + k])) == needle[k])
      ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

std::string Quote(const std::string& s) {
  std::string out = "\"";
  // Unsigned bytes keep values from 0x80 up out of the control-character branch, so UTF-8 text
  // passes through unchanged. As signed chars they would be negative and get escaped.
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

// Gives nullptr both for a slot that holds no ObjRef and for a null reference; the dumps print
// "null" for either.
Message* ObjectOf(const Slot& s) {
  auto p = std::get_if<ObjRef>(&s.v);
  return p ? p->ptr : nullptr;
}

// Walks a graph once, numbering message objects the way the wire does (root 1) so that a
// second meeting prints as a reference.
class Dumper {
 public:
  explicit Dumper(const Message& root) : client_(IsClientMessage(root.type())) {
    // Entered before any field is walked, so a path back to the root prints as `<ref #1 ...>`
    // instead of starting over.
    seen_.emplace(&root, 1);
  }

  // Multi-line form: the fields of `m`, one per line, at `indent`.
  void fields(const Message& m, int indent, std::vector<std::string>& out) {
    // `client_` is settled by the root and holds for the whole dump. A client message nested in
    // another kind of root still hides its own `content`.
    const bool client = client_ || IsClientMessage(m.type());
    const auto& defs = m.type().fields();
    for (size_t i = 0; i < defs.size(); ++i) {
      const FieldDef& f = *defs[i];
      if (DumpHidesField(f, client)) continue;
      std::string head(indent, ' ');
      head += f.name + " = ";
      value(f.type, f.type.kind, m.slot(i), indent, head, out);
    }
  }

  // One-line form of a value.
  std::string inlineValue(const FieldType& t, FieldKind kind, const Slot& s) {
    if (kind == FieldKind::kList) {
      auto list = std::get_if<SlotList>(&s.v);
      std::string out = "[";
      if (list)
        for (size_t i = 0; i < list->size(); ++i) {
          if (i) out += ", ";
          // Elements have no FieldType of their own: the list's is passed on, with `t.elem` saying
          // how to read the slot.
          out += inlineValue(t, t.elem, (*list)[i]);
        }
      return out + "]";
    }
    if (kind != FieldKind::kShared && kind != FieldKind::kRecord) return DumpScalar(s, kind);
    Message* m = ObjectOf(s);
    if (!m) return "null";
    std::string head;
    if (!enter(*m, kind, head)) return head;
    std::string out = head + "{";
    const bool client = client_ || IsClientMessage(m->type());
    const auto& defs = m->type().fields();
    bool first = true;
    for (size_t i = 0; i < defs.size(); ++i) {
      const FieldDef& f = *defs[i];
      if (DumpHidesField(f, client)) continue;
      if (!first) out += ", ";
      first = false;
      out += f.name + "=" + inlineValue(f.type, f.type.kind, m->slot(i));
    }
    return out + "}";
  }

 private:
  // Names an object met for the first time ("PKG_X #3", or the record's name) and returns
  // true; for an object already met, sets its reference and returns false.
  bool enter(const Message& m, FieldKind kind, std::string& head) {
    // Value records are embedded, not referenced, so they take no number and never enter `seen_`.
    if (kind == FieldKind::kRecord) {
      head = m.typeName();
      return true;
    }
    // The size is read before the insertion: with only the root in the map, the next object gets 1
    // + 1 = 2. For a known object emplace inserts nothing and `it` gives its earlier number.
    auto [it, fresh] = seen_.emplace(&m, static_cast<int>(seen_.size()) + 1);
    if (!fresh) {
      head = "<ref #" + std::to_string(it->second) + " " + m.typeName() + ">";
      return false;
    }
    head = m.typeName() + " #" + std::to_string(it->second);
    return true;
  }

  void value(const FieldType& t, FieldKind kind, const Slot& s, int indent, std::string head,
             std::vector<std::string>& out) {
    if (kind == FieldKind::kList) {
      auto list = std::get_if<SlotList>(&s.v);
      const bool objects = t.elem == FieldKind::kShared || t.elem == FieldKind::kRecord;
      // Empty lists and lists of scalars stay on one line, such as `[]` or `[1, 2]`; only elements
      // that are objects get lines of their own.
      if (!list || list->empty() || !objects) {
        out.push_back(head + inlineValue(t, kind, s));
        return;
      }
      out.push_back(head + "[" + std::to_string(list->size()) + "]");
      // For a list at indent 2, the elements stand at 4 and their fields at 6. Printed positions
      // start at 1.
      for (size_t i = 0; i < list->size(); ++i)
        value(t, t.elem, (*list)[i], indent + 2,
              std::string(indent + 2, ' ') + "[" + std::to_string(i + 1) + "] = ", out);
      return;
    }
    if (kind != FieldKind::kShared && kind != FieldKind::kRecord) {
      out.push_back(head + DumpScalar(s, kind));
      return;
    }
    Message* m = ObjectOf(s);
    if (!m) {
      out.push_back(head + "null");
      return;
    }
    std::string name;
    // The object is recorded before its fields are walked, so a reference to it from inside prints
    // as a reference and the recursion ends.
    const bool fresh = enter(*m, kind, name);
    out.push_back(head + name);
    if (fresh) fields(*m, indent + 2, out);
  }

  bool client_;
  // Keyed by address, so two objects with equal contents count as different. The pointers own
  // nothing: the graph must outlive the Dumper.
  std::unordered_map<const Message*, int> seen_;
};

}  // namespace

bool IsClientMessage(const MessageType& type) {
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  return type.typeName().rfind("PKG_Client_", 0) == 0;
}

bool DumpHidesField(const FieldDef& field, bool clientMessage) {
  if (field.secret) return true;
  // A word counts anywhere in the name, so `zipCode` is hidden too. The `content` test below is
  // exact and case-sensitive.
  for (std::string_view word : {"password", "token", "key", "code"})
    if (ContainsNoCase(field.name, word)) return true;
  return clientMessage && field.name == "content";
}

// The value the slot holds decides the format, not `kind`, so a Nullable<Int32> without a value
// prints as "null".
std::string DumpScalar(const Slot& s, FieldKind kind) {
  if (std::holds_alternative<std::monostate>(s.v)) return "null";
  if (auto p = std::get_if<int64_t>(&s.v)) return std::to_string(*p);
  if (auto p = std::get_if<uint64_t>(&s.v)) return std::to_string(*p);
  if (auto p = std::get_if<bool>(&s.v)) return *p ? "true" : "false";
  if (auto p = std::get_if<std::string>(&s.v)) return Quote(*p);
  if (auto p = std::get_if<double>(&s.v)) {
    char buf[32];
    // At most 14 significant digits and no trailing zeros: 3.0 prints as "3", just like an
    // integer.
    std::snprintf(buf, sizeof buf, "%.14g", *p);
    return buf;
  }
  (void)kind;
  return "?";
}

std::vector<std::string> MessageDumpLines(const Message& m) {
  std::vector<std::string> out;
  out.push_back(m.typeName());
  Dumper(m).fields(m, 2, out);
  return out;
}

std::vector<std::string> NetDumpLines(const Message& m) {
  std::vector<std::string> out;
  out.push_back(std::string(47, '='));
  out.push_back(std::string(47, '|'));
  out.push_back("typeName:" + m.typeName());
  // Shared by all the fields, so an object first shown in one field appears as a reference in a
  // later one.
  Dumper d(m);
  const bool client = IsClientMessage(m.type());
  const auto& defs = m.type().fields();
  for (size_t i = 0; i < defs.size(); ++i) {
    const FieldDef& f = *defs[i];
    if (DumpHidesField(f, client)) continue;
    out.push_back(f.name + "\t" + d.inlineValue(f.type, f.type.kind, m.slot(i)));
  }
  out.push_back(std::string(47, '|'));
  out.push_back(std::string(47, '='));
  return out;
}

void LogMessageDump(const MessagePtr& m) {
  if (!m) return;
  for (const std::string& line : MessageDumpLines(*m)) print(line);
}

}  // namespace lk
