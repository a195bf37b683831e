/*
 * Looks up and counts a catalogue's types by scanning them on each call; nothing is cached, so the
 * counts also hold while the parser fills it.
 */
#include "catalog/Catalogue.h"

namespace lk {

const MessageType* Catalogue::find(std::string_view name) const {
  for (const MessageType& t : types_)
    if (t.typeName() == name) return &t;
  return nullptr;
}

size_t Catalogue::messageCount() const {
  size_t n = 0;
  for (const MessageType& t : types_) n += t.typeId() ? 1 : 0;
  return n;
}

size_t Catalogue::fieldCount() const {
  size_t n = 0;
  for (const MessageType& t : types_) n += t.ownFields().size();
  return n;
}

}  // namespace lk
