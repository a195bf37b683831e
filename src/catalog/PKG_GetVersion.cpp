/*
 * Builds a table of message types, each with a name, a numeric id and an ordered field list, and
 * looks them up by name. The loader hands the same type object to the returned module and to
 * BBuffer.
 */
#include "catalog/PKG_GetVersion.h"

namespace lk {

// Scans in module order for an exact, case-sensitive match and gives null when there is none; the
// returned pointer keeps its type alive even after the module is gone.
std::shared_ptr<const LegacyType> PKG_GetVersion::find(std::string_view name) const {
  for (const auto& t : types)
    if (t->typeName() == name) return t;
  return nullptr;
}

std::shared_ptr<const PKG_GetVersion> LoadPKG_GetVersion() {
  using K = LegacyKind;
  auto m = std::make_shared<PKG_GetVersion>();
  // Appends without checking for duplicates, so with a repeated name `find` would return only the
  // earlier definition.
  auto define = [&](const char* name, int32_t id, std::vector<LegacyField> fields) {
    auto t = std::make_shared<const LegacyType>(name, id, std::move(fields));
    m->types.push_back(t);
    BBuffer::Register(t);
  };
  define("PKG_Generic_Error", 10, {{"number", K::kInt64}, {"message", K::kString}});
  define("PKG_Client_Login_GetServerVersionInfo", 2500,
         {{"packageName", K::kString},
          {"type", K::kInt32},
          {"account", K::kString},
          {"password", K::kString}});
  define("PKG_Login_Client_ServerVersionInfo", 2501, {{"info", K::kString}});
  define("PKG_Client_Login_ClientVerificationFacebook", 1064, {{"token", K::kString}});
  define("PKG_Login_Client_ReceivedVerificationFacebook", 1071,
         {{"state", K::kInt32}, {"facebook_id", K::kString}, {"facebook_name", K::kString}});
  define("PKG_Client_Lobby_RegisterTempMsgService", 2000,
         {{"accountid", K::kInt32}, {"username", K::kString}});
  define("PKG_Lobby_Client_RegisterTempMsgServiceResult", 1999,
         {{"accountid", K::kInt32}, {"username", K::kString}, {"url", K::kString}});
  return m;
}

}  // namespace lk
