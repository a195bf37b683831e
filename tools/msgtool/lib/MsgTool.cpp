/*
 * Runs the three msgtool commands against catalogues loaded from a resource folder. RunMsgTool
 * sorts out the arguments first, then loads the catalogue files it finds, and only then acts:
 * encode goes from JSON through a message to wire bytes and hex, decode goes the other way, and
 * list prints the loaded types. Results go to `out` and complaints to `err`, except that a package
 * which does not read has its read code printed to `out`.
 */
#include "msgtool/lib/MsgTool.h"

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <sstream>

#include "catalog/CatalogueLoader.h"
#include "catalog/ObjMgr.h"
#include "msgtool/lib/MessageJson.h"
#include "platform/JsonDecode.h"

namespace lk::msgtool {

namespace {

constexpr const char* kUsage =
    "usage: msgtool [--resources DIR] encode TYPE JSON\n"
    "       msgtool [--resources DIR] decode HEX\n"
    "       msgtool [--resources DIR] list [--json] [MODULE...]\n";

std::string ToHex(std::span<const uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    s.push_back(digits[b >> 4]);
    s.push_back(digits[b & 15]);
  }
  return s;
}

// White space may stand anywhere, even between the two digits of a byte, and both letter cases are
// taken: "4a 0F" gives 0x4a, 0x0f. Empty text gives an empty vector, not a failure.
std::optional<std::vector<uint8_t>> FromHex(const std::string& text) {
  std::vector<uint8_t> out;
  // The first digit of a byte waiting for its second, or -1 when none is waiting.
  int hi = -1;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    int v = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (v < 0) return std::nullopt;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<uint8_t>(hi * 16 + v));
      hi = -1;
    }
  }
  // A digit left over means an odd count, so the last byte is incomplete.
  if (hi >= 0) return std::nullopt;
  return out;
}

// The offset of the first byte of `text` that does not belong to a well-formed UTF-8
// sequence (overlong forms, surrogates and code points past U+10FFFF included), if any.
std::optional<size_t> FirstByteNotUtf8(const std::string& text) {
  // Read as unsigned, since a plain char may be signed and bytes from 0x80 up would then fail the
  // comparisons below.
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
    if (c < 0x80) {
      ++i;
      // Lead bytes 0xC0 and 0xC1 match no branch, as they could only start overlong forms; neither
      // do stray continuation bytes or anything above 0xF4.
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      // The narrowed second byte shuts out overlong forms after 0xE0 and 0xF0, surrogates after
      // 0xED, and code points past U+10FFFF after 0xF4.
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return i;
    }
    // The length test comes first, so that s[i + 1] is not read beyond a cut-off sequence. A fault
    // in any later byte is reported at the offset of the lead byte, not its own.
    if (i + len > n || s[i + 1] < lo || s[i + 1] > hi) return i;
    for (size_t k = 2; k < len; ++k)
      if ((s[i + k] & 0xC0) != 0x80) return i;
    i += len;
  }
  return std::nullopt;
}

// Where the decoded message holds a text JSON cannot carry unchanged: "$.name: byte 3 (0xff)".
std::optional<std::string> FindTextNotUtf8(const Json& j, const std::string& path) {
  // Searches depth first and stops at the first bad text. Member names are not checked, only
  // values.
  if (j.is_string()) {
    const auto& text = j.get_ref<const std::string&>();
    if (auto at = FirstByteNotUtf8(text)) {
      char hex[8];
      // Without the cast a negative char would be widened with its sign, and 0xff would print as
      // 0xffffffff.
      std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned char>(text[*at]));
      return path + ": byte " + std::to_string(*at) + " (" + hex + ") of the text";
    }
  } else if (j.is_array()) {
    for (size_t i = 0; i < j.size(); ++i)
      if (auto bad = FindTextNotUtf8(j[i], path + "[" + std::to_string(i) + "]")) return bad;
  } else if (j.is_object()) {
    for (const auto& [key, member] : j.items())
      if (auto bad = FindTextNotUtf8(member, path + "." + key)) return bad;
  }
  return std::nullopt;
}

// The modules msgtool knows, in the launcher's load order.
std::vector<std::string> KnownModules() {
  std::vector<std::string> m = LauncherCatalogueModules();
  m.emplace_back(kSlotComModule);
  return m;
}

// For "a.b.c" this gives "c". Without a dot, rfind returns npos, and npos + 1 wraps to 0, so the
// whole name is kept.
std::string ShortName(const std::string& module) { return module.substr(module.rfind('.') + 1); }

// Lists and object fields are answered from their kind alone, without looking at the default slot.
// A slot that holds none of the types tried below gives null.
Json DefaultJson(const FieldDef& f) {
  switch (f.type.kind) {
    case FieldKind::kList:
      return Json::array();
    case FieldKind::kShared:
    case FieldKind::kRecord:
      return nullptr;
    default:
      break;
  }
  const Slot& s = f.defaultValue;
  if (auto p = s.get_if<int64_t>()) return *p;
  if (auto p = s.get_if<uint64_t>()) return *p;
  if (auto p = s.get_if<double>()) return *p;
  if (auto p = s.get_if<bool>()) return *p;
  if (auto p = s.get_if<std::string>()) return *p;
  return nullptr;
}

// All filter names are looked up before anything is printed, so an unknown one returns 2 without
// partial output.
int List(const TypeRegistry& reg, const std::vector<std::string>& filter, bool json,
         std::ostream& out, std::ostream& err) {
  std::vector<std::shared_ptr<const Catalogue>> cats;
  for (const std::string& want : filter) {
    auto c = reg.catalogue(ShortName(want));
    if (!c) {
      err << "msgtool: no loaded catalogue " << want << "\n";
      return 2;
    }
    cats.push_back(c);
  }
  if (filter.empty()) cats = reg.catalogues();
  Json all = Json::array();
  for (const auto& c : cats) {
    for (const MessageType& t : c->types()) {
      if (json) {
        Json j;
        j["module"] = c->module();
        j["name"] = t.typeName();
        j["typeId"] = t.typeId() ? Json(*t.typeId()) : Json(nullptr);
        j["base"] = t.base() ? Json(t.base()->typeName()) : Json(nullptr);
        Json fields = Json::array();
        // Only the type's own fields are listed; inherited ones appear under the type named as its
        // base.
        for (const FieldDef& f : t.ownFields()) {
          Json fj;
          fj["name"] = f.name;
          fj["type"] = f.type.text;
          fj["default"] = DefaultJson(f);
          if (f.secret) fj["secret"] = true;
          fields.push_back(fj);
        }
        j["fields"] = fields;
        all.push_back(j);
        continue;
      }
      out << c->module() << " " << t.typeName() << " ";
      if (t.typeId())
        out << *t.typeId();
      else
        out << "record";
      if (t.base()) out << " : " << t.base()->typeName();
      out << "\n";
      for (const FieldDef& f : t.ownFields()) {
        out << "  " << f.name << " " << f.type.text;
        if (!f.defaultText.empty()) out << " = " << f.defaultText;
        if (f.secret) out << " secret";
        out << "\n";
      }
    }
  }
  // The JSON form is gathered into one array and printed at the end, so that the output is a
  // single document even when no type matched.
  if (json) out << all.dump(2) << "\n";
  return 0;
}

// "-" reads the stream to its end; any other argument is taken as the text itself.
std::string Arg(const std::string& a, std::istream& in) {
  if (a != "-") return a;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int RunMsgTool(const std::vector<std::string>& argsIn, std::istream& in, std::ostream& out,
               std::ostream& err) {
  std::string resources = LK_ASSETS_DIR;
  bool json = false;
  std::vector<std::string> args;
  // Options are recognised in any position, before or after the command, and what remains keeps
  // its order in `args`.
  for (size_t i = 0; i < argsIn.size(); ++i) {
    if (argsIn[i] == "--resources") {
      if (i + 1 >= argsIn.size()) {
        err << kUsage;
        return 2;
      }
      resources = argsIn[++i];
    } else if (argsIn[i] == "--json") {
      json = true;
    } else {
      args.push_back(argsIn[i]);
    }
  }
  if (args.empty()) {
    err << kUsage;
    return 2;
  }
  const std::string& cmd = args[0];
  // encode needs exactly a type and a message, decode exactly one package, and list takes any
  // number of modules. --json is refused with the other two commands.
  const bool usage =
      (cmd == "encode" && args.size() != 3) || (cmd == "decode" && args.size() != 2) ||
      (cmd != "encode" && cmd != "decode" && cmd != "list") || (json && cmd != "list");
  if (usage) {
    err << kUsage;
    return 2;
  }

  auto reg = std::make_shared<TypeRegistry>();
  CatalogueFiles files({(std::filesystem::path(resources) / "src").string()});
  std::vector<std::string> present;
  // Missing files are passed over, keeping the order of KnownModules(); it is an error only when
  // none is there.
  for (const std::string& m : KnownModules())
    if (files.find(m)) present.push_back(m);
  if (present.empty()) {
    err << "msgtool: no catalogue files under " << resources << "/src/launcherkit/src/base/\n";
    return 2;
  }
  CatalogueLoader loader(reg, files);
  CatalogueLoad load = loader.Load(present);
  if (!load.ok()) {
    err << "msgtool: " << load.error << "\n";
    return 2;
  }
  ObjMgr om(reg);

  if (cmd == "list") return List(*reg, {args.begin() + 1, args.end()}, json, out, err);

  if (cmd == "encode") {
    TypePtr type = reg->find(args[1]);
    if (!type) {
      err << "msgtool: unknown type " << args[1] << "\n";
      return 2;
    }
    // Members keep their order, so errors name the first member that does not fit.
    const std::string text = Arg(args[2], in);
    // Text that fails the nesting test is not parsed at all. With exceptions turned off, a syntax
    // error also gives a discarded value, so both cases end in the same message.
    Json j = jsonNestingWithin(text) ? Json::parse(text, nullptr, false)
                                     : Json(Json::value_t::discarded);
    if (j.is_discarded()) {
      err << "msgtool: the message is not valid JSON\n";
      return 2;
    }
    JsonToMessage m = MessageFromJson(j, *type, *reg);
    if (!m.ok()) {
      err << "msgtool: " << m.error << "\n";
      return 2;
    }
    WireData d;
    try {
      om.WriteTo(d, m.message);
    } catch (const std::exception& e) {
      err << "msgtool: " << e.what() << "\n";
      return 2;
    }
    out << ToHex(d.bytes()) << "\n";
    return 0;
  }

  auto bytes = FromHex(Arg(args[1], in));
  if (!bytes) {
    err << "msgtool: the package is not hexadecimal bytes\n";
    return 2;
  }
  WireData d{std::span<const uint8_t>(*bytes)};
  ReadResult r = om.ReadFrom(d);
  // This and the text check below return 1, unlike the 2 used for bad hex: the input was proper
  // bytes, but no message can be shown from them.
  if (r.code != kReadOk) {
    out << "read code " << r.code << ": " << ReadCodeName(r.code) << "\n";
    return 1;
  }
  const Json decoded = MessageToJson(*r.object);
  // JSON holds only UTF-8 text; writing other bytes would change them, so that encoding the
  // output again would not give these bytes back.
  if (auto bad = FindTextNotUtf8(decoded, "$")) {
    err << "msgtool: " << *bad << " is not UTF-8; JSON cannot show the message unchanged\n";
    return 1;
  }
  // dump() throws on a string that is not UTF-8, so the check above has to come before it.
  out << decoded.dump(2) << "\n";
  return 0;
}

}  // namespace lk::msgtool
