/*
 * Maps type identifiers to records it points to but does not own, with a mutex around each access
 * to the map. Creation looks the record up first and calls its creation function after the lock is
 * released.
 */
#include "host/core/GxFactory.h"

#include <map>
#include <mutex>

namespace {
std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}
// Built on first use, so types can register during static initialisation of other files.
std::map<GxTypeId, GxType*>& registry() {
  static std::map<GxTypeId, GxType*> r;
  return r;
}
}  // namespace

bool GxFactory::addType(GxType& type) {
  if (type.id.isNull()) return false;
  std::lock_guard<std::mutex> lock(registryMutex());
  // emplace leaves an existing entry alone: adding the same record twice succeeds, another record
  // with that identifier is refused.
  auto [it, inserted] = registry().emplace(type.id, &type);
  return inserted || it->second == &type;
}

bool GxFactory::removeType(GxType& type) {
  std::lock_guard<std::mutex> lock(registryMutex());
  auto it = registry().find(type.id);
  if (it == registry().end() || it->second != &type) return false;
  registry().erase(it);
  return true;
}

bool GxFactory::isRegistered(const GxType& type) {
  std::lock_guard<std::mutex> lock(registryMutex());
  auto it = registry().find(type.id);
  return it != registry().end() && it->second == &type;
}

const GxType* GxFactory::findType(const GxTypeId& id) {
  std::lock_guard<std::mutex> lock(registryMutex());
  auto it = registry().find(id);
  return it == registry().end() ? nullptr : it->second;
}

GxBase* GxFactory::create(const GxType& type) {
  if (!isRegistered(type)) return nullptr;
  return type.createInstance();
}

GxBase* GxFactory::create(const GxTypeId& id) {
  const GxType* t = findType(id);
  return t ? t->createInstance() : nullptr;
}
