/*
 * Turns a graph of messages into JSON and back, field by field under the control of the catalogue
 * types. Writer and Reader both walk the fields in declared order and number each shared object
 * before its fields, which is what makes the "__ref" numbers of one valid for the other. Reader
 * reports a misfit by throwing Failure with the JSON path, and MessageFromJson turns that into the
 * error text of its result. Value records are nested in place and never numbered.
 */
#include "msgtool/lib/MessageJson.h"

#include <charconv>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "catalog/ObjMgr.h"
#include "runtime/Traceback.h"

namespace lk::msgtool {

namespace {

// Gives null both for a slot that holds no object reference and for a reference that is null.
Message* ObjectOf(const Slot& s) {
  auto p = std::get_if<ObjRef>(&s.v);
  return p ? p->ptr : nullptr;
}

// One Writer serves one package, because index_ holds the numbers given so far. root() must run
// before object(), or the first shared object would get 1, the root's number.
class Writer {
 public:
  Json object(const Message& m) {
    Json j = Json::object();
    j["__type"] = m.typeName();
    const auto& defs = m.type().fields();
    for (size_t i = 0; i < defs.size(); ++i)
      j[defs[i]->name] = value(defs[i]->type, defs[i]->type.kind, m.slot(i));
    return j;
  }
  void root(const Message& m) { index_.emplace(&m, 1); }

 private:
  // `kind` is passed apart from `t` so that a list can call this again for its elements with the
  // same type but the element kind.
  Json value(const FieldType& t, FieldKind kind, const Slot& s) {
    switch (kind) {
      case FieldKind::kList: {
        Json a = Json::array();
        if (auto list = std::get_if<SlotList>(&s.v))
          for (const Slot& e : *list) a.push_back(value(t, t.elem, e));
        return a;
      }
      case FieldKind::kShared: {
        Message* m = ObjectOf(s);
        if (!m) return nullptr;
        // The number is worked out before the insertion: with only the root present the size is 1,
        // so the first shared object gets 2. Entering it before its fields are written also ends
        // cycles, since a field leading back here finds the entry and becomes a "__ref".
        auto [it, fresh] = index_.emplace(m, static_cast<int>(index_.size()) + 1);
        if (!fresh) return Json{{"__ref", it->second}};
        return object(*m);
      }
      case FieldKind::kRecord: {
        Message* m = ObjectOf(s);
        return m ? object(*m) : Json(nullptr);
      }
      default:
        break;
    }
    if (std::holds_alternative<std::monostate>(s.v)) return nullptr;
    if (auto p = std::get_if<int64_t>(&s.v)) return *p;
    if (auto p = std::get_if<uint64_t>(&s.v)) return *p;
    if (auto p = std::get_if<bool>(&s.v)) return *p;
    if (auto p = std::get_if<std::string>(&s.v)) return *p;
    if (auto p = std::get_if<double>(&s.v)) {
      // JSON has no number for NaN or the infinities, and the library would write them as null, so
      // they go out as the strings that Reader::assign accepts.
      if (std::isnan(*p)) return "NaN";
      if (std::isinf(*p)) return *p > 0 ? "Infinity" : "-Infinity";
      return *p;
    }
    return nullptr;
  }

  std::unordered_map<const Message*, int> index_;
};

// Not derived from std::exception or ScriptError, so the handler in Reader::set lets it pass and
// the innermost path survives.
struct Failure {
  std::string text;
};

// Reads one package into one graph. objects_[N - 1] is the object that "__ref": N names, with the
// root at index 0.
class Reader {
 public:
  Reader(const TypeRegistry& reg, std::shared_ptr<MessageGraph> graph)
      : reg_(reg), graph_(std::move(graph)) {}

  MessagePtr root(const Json& j, const MessageType& type) {
    if (!j.is_object()) fail("$", "a message is a JSON object");
    checkType(j, type, "$");
    MessagePtr m = type.Create(graph_);
    // Entered before fill(), so that a field inside the root can already refer to it as 1.
    objects_.push_back(m.get());
    fill(*m, j, "$", 0);
    return m;
  }

 private:
  [[noreturn]] void fail(const std::string& path, const std::string& what) {
    throw Failure{path + ": " + what};
  }

  // A missing "__type" is accepted here; a shared object, whose type cannot be known from the
  // field, is checked separately in assign().
  void checkType(const Json& j, const MessageType& type, const std::string& path) {
    auto it = j.find("__type");
    if (it == j.end()) return;
    if (!it->is_string() || it->get<std::string>() != type.typeName())
      fail(path, "\"__type\" must be " + type.typeName());
  }

  // The root has depth 0, and each record or shared object adds one; a list adds nothing for
  // itself. Unknown members are refused before any field is set.
  void fill(Message& m, const Json& j, const std::string& path, int depth) {
    if (depth > kMaxReadDepth) fail(path, "objects nested too deep");
    for (auto it = j.begin(); it != j.end(); ++it)
      if (it.key() != "__type" && !m.has(it.key()))
        fail(path, m.typeName() + " has no field '" + it.key() + "'");
    // Goes by the declared fields, not by the order of the JSON members. Objects are therefore
    // numbered as the writer numbers them even if the members were rearranged by hand.
    for (const FieldDef* f : m.type().fields()) {
      auto it = j.find(f->name);
      if (it == j.end()) continue;
      const std::string here = path + "." + f->name;
      FieldRef ref = m[f->name];
      if (f->type.kind == FieldKind::kList) {
        if (!it->is_array()) fail(here, "a list is a JSON array");
        // The elements given replace the default rather than add to it, so an empty array gives an
        // empty list.
        ref.clear();
        for (size_t i = 0; i < it->size(); ++i)
          set(ref.append(), (*it)[i], here + "[" + std::to_string(i) + "]", depth);
        continue;
      }
      set(ref, *it, here, depth);
    }
  }

  // Puts the path in front of a refusal raised by the field itself, which knows nothing of the
  // JSON around it.
  void set(FieldRef ref, const Json& v, const std::string& path, int depth) {
    try {
      assign(ref, v, path, depth);
    } catch (const ScriptError& e) {
      fail(path, e.what());
    }
  }

  void assign(FieldRef ref, const Json& v, const std::string& path, int depth) {
    switch (ref.kind()) {
      case FieldKind::kShared: {
        if (v.is_null()) {
          ref = nullptr;
          return;
        }
        if (!v.is_object()) fail(path, "a Shared field is null or an object");
        if (auto r = v.find("__ref"); r != v.end()) {
          // A "__ref" can only point backwards or to an enclosing object. With three objects so
          // far, 3 gives objects_[2] and 4 is refused; 0 is refused because the index below
          // subtracts one. Other members beside "__ref" are refused too.
          if (v.size() != 1 || !r->is_number_unsigned() || r->get<uint64_t>() == 0 ||
              r->get<uint64_t>() > objects_.size())
            fail(path, "\"__ref\" must name an object already given (1 to " +
                           std::to_string(objects_.size()) + ")");
          ref = objects_[r->get<uint64_t>() - 1]->self();
          return;
        }
        auto t = v.find("__type");
        if (t == v.end() || !t->is_string()) fail(path, "a shared object needs its \"__type\"");
        TypePtr type = reg_.find(t->get<std::string>());
        if (!type) fail(path, "unknown type " + t->get<std::string>());
        if (type->isRecord()) fail(path, type->typeName() + " is a value record");
        MessagePtr m = type->Create(graph_);
        // Numbered before its fields, as the writer numbers it.
        objects_.push_back(m.get());
        fill(*m, v, path, depth + 1);
        ref = m;
        return;
      }
      case FieldKind::kRecord: {
        if (!v.is_object()) fail(path, "a value record is a JSON object");
        checkType(v, *ref.target(), path);
        // The record's type comes from the field, and the new object is not added to objects_,
        // since the writer gives records no number.
        MessagePtr m = ref.target()->Create(graph_);
        fill(*m, v, path, depth + 1);
        ref = m;
        return;
      }
      case FieldKind::kString:
        if (!v.is_string()) fail(path, "a String is a JSON string");
        ref = v.get<std::string>();
        return;
      case FieldKind::kBoolean:
        if (!v.is_boolean()) fail(path, "a Boolean is true or false");
        ref = v.get<bool>();
        return;
      case FieldKind::kDouble:
        if (v.is_string()) {
          const std::string s = v.get<std::string>();
          if (s == "NaN")
            ref = std::nan("");
          else if (s == "Infinity")
            ref = HUGE_VAL;
          else if (s == "-Infinity")
            ref = -HUGE_VAL;
          else
            fail(path, "a Double is a number, \"NaN\", \"Infinity\" or \"-Infinity\"");
          return;
        }
        if (!v.is_number()) fail(path, "a Double is a number");
        ref = v.get<double>();
        return;
      default:
        break;
    }
    // The integer kinds.
    if (v.is_null()) {
      ref = nullptr;  // refused unless the field is Nullable
      return;
    }
    // Unsigned must be tested first, because is_number_integer() is true for unsigned values as
    // well: 18446744073709551615 read as int64_t would turn into -1. Only negative numbers
    // normally reach the signed branch.
    if (v.is_number_unsigned()) {
      ref = v.get<uint64_t>();
    } else if (v.is_number_integer()) {
      ref = v.get<int64_t>();
    } else if (v.is_number_float()) {
      ref = v.get<double>();
    } else if (v.is_string()) {
      Parsed p = parseDecimal(v.get<std::string>(), path);
      if (p.isSigned)
        ref = p.s;
      else
        ref = p.u;
    } else {
      fail(path, "an integer is a JSON number or a decimal string");
    }
  }

  // The decimal text of a 64-bit integer, as Int64ToString writes it.
  struct Parsed {
    // Tells which of the two values below was filled; the other stays 0.
    bool isSigned;
    int64_t s;
    uint64_t u;
  };
  // A leading minus selects the signed range and anything else the unsigned one, so "-5" goes to
  // `s` and "18446744073709551615" to `u`.
  Parsed parseDecimal(const std::string& text, const std::string& path) {
    Parsed p{false, 0, 0};
    const char* b = text.data();
    const char* e = b + text.size();
    std::from_chars_result r{};
    if (!text.empty() && text[0] == '-') {
      p.isSigned = true;
      r = std::from_chars(b, e, p.s);
    } else {
      r = std::from_chars(b, e, p.u);
    }
    // An `ec` that is set covers overflow and text without digits; `ptr` short of the end catches
    // trailing characters, as in "12x".
    if (text.empty() || text[0] == '+' || r.ec != std::errc() || r.ptr != e)
      fail(path, "'" + text + "' is not a decimal 64-bit integer");
    return p;
  }

  // Held by reference, so the registry must outlive the Reader; MessageFromJson keeps the Reader
  // local to its call.
  const TypeRegistry& reg_;
  std::shared_ptr<MessageGraph> graph_;
  std::vector<Message*> objects_;
};

}  // namespace

Json MessageToJson(const Message& root) {
  Writer w;
  w.root(root);
  return w.object(root);
}

// Failure does not leave this function. After one, `message` stays null and `error` holds the path
// and reason; a partly filled message is not handed out.
JsonToMessage MessageFromJson(const Json& json, const MessageType& rootType,
                              const TypeRegistry& registry) {
  JsonToMessage out;
  if (rootType.isRecord()) {
    out.error = "$: " + rootType.typeName() + " is a value record and cannot be a package";
    return out;
  }
  try {
    Reader r(registry, MessageGraph::Make());
    out.message = r.root(json, rootType);
  } catch (const Failure& f) {
    out.error = f.text;
  }
  return out;
}

}  // namespace lk::msgtool
