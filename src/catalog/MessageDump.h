#pragma once
// Dumps of message objects for the log.
//
// A dump never shows a secret: it leaves out every field whose name contains "password",
// "token", "key" or "code" in any letter case, every field the schema marks `secret`, and the
// `content` field of messages the client sends (types named "PKG_Client_..."; their `content`
// carries passwords, verification codes and chat text), also of objects nested in such a
// message. Nested objects are dumped in full the first time they are met and as a reference
// (`<ref #n Type>`, numbered like the wire's indices) after that, so cyclic graphs end.
#include <string>
#include <vector>

#include "catalog/Message.h"

namespace lk {

// Whether dumps leave the field out; `clientMessage` is true inside a message the client sends.
bool DumpHidesField(const FieldDef& field, bool clientMessage);
// Messages the client sends: the type name begins with "PKG_Client_".
bool IsClientMessage(const MessageType& type);

// The dump of the failed-send paths: the type name, then one line per field, nested objects
// indented below their field.
std::vector<std::string> MessageDumpLines(const Message& m);
// The lines of `gNet_Dump`: 47 "=", 47 "|", "typeName:" and the type name, one line per field
// (name, a tab, the value; nested objects on the same line), 47 "|" and 47 "=".
std::vector<std::string> NetDumpLines(const Message& m);
// Prints MessageDumpLines through the log; nothing for no object.
void LogMessageDump(const MessagePtr& m);

// One value as a dump shows it: numbers in decimal, texts quoted with escapes, null as "null".
std::string DumpScalar(const Slot& s, FieldKind kind);

}  // namespace lk
