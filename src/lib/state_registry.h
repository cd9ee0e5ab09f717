// Shared application state, keyed by type. Start-up registers each piece once
// (today only the session table); commands fetch it by type. A second
// registration of the same type is a programming error and ends the process.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace quarnel {

class StateRegistry {
 public:
  template <class T>
  void manage(std::shared_ptr<T> value) {
    auto [it, inserted] = items_.emplace(std::type_index(typeid(T)), std::move(value));
    if (!inserted) {
      std::fprintf(stderr, "state for type %s is already managed\n", typeid(T).name());
      std::exit(101);
    }
  }

  // The registered value, or null when nothing of that type was registered.
  template <class T>
  std::shared_ptr<T> get() const {
    auto it = items_.find(std::type_index(typeid(T)));
    if (it == items_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  // Written only during start-up, before any command can run; read-only after.
  std::unordered_map<std::type_index, std::shared_ptr<void>> items_;
};

}  // namespace quarnel
