/*
 * Lets layouts, which know kinds, fields and operations by name, create and change C++ components.
 * add() files one ComponentClass per kind and returns a ClassBuilder, whose calls store lambdas
 * over member pointers in it. The field and method lambdas cast the base Component back to T
 * without a check, so a binding may run only on a component of the kind it was registered for.
 * Loading makes a component and runs set with JSON; copying runs clone first and then remap, which
 * redirects references into the copied subtree.
 */
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Math.h"
#include "platform/engine/Object.h"
#include "platform/system/Error.h"

namespace ovrenta {

// Finds the object a layout names by a path of names.
using ObjectResolver = std::function<Object*(std::string_view path)>;
// Maps an object of an original subtree to its copy (or returns it unchanged).
using ObjectMap = std::function<Object*(Object*)>;

// The type-erased operations on one field. field() leaves remap empty for types that refer to no
// object, and custom() leaves copy empty, so test both before calling them.
struct FieldBinding {
  std::function<Result<void>(Component&, const nlohmann::json&, const ObjectResolver&)> set;
  std::function<void(Component&, const ObjectMap&)> remap;
  std::function<void(const Component&, Component&)> copy;
};

struct MethodBinding {
  std::function<void(Component&, const nlohmann::json& argument)> call;
  // Whether an argument a layout wires suits the operation; unset for an operation that takes
  // none. No argument (null) always suits: the caller may hand one over when it runs.
  std::function<Result<void>(const nlohmann::json& argument)> accepts;
};

// What is known of one kind. The transparent std::less<> lets the maps be searched with a
// string_view without building a string first.
struct ComponentClass {
  std::string kind;
  std::function<std::unique_ptr<Component>()> make;
  std::function<std::unique_ptr<Component>(const Component&)> clone;
  std::map<std::string, FieldBinding, std::less<>> fields;
  std::map<std::string, MethodBinding, std::less<>> methods;
  std::vector<std::function<void(Component&, const ObjectMap&)>> remaps;
};

namespace detail {
template <typename T>
struct IsComponentPointer : std::false_type {};
// Matches a pointer to Component itself too, since is_base_of holds for a class and itself. The
// pointed-to type must be complete where this is used.
template <typename T>
struct IsComponentPointer<T*> : std::is_base_of<Component, T> {};

// A component pointer in a copied subtree points at the same component of the copied object.
template <typename U>
U* remapComponent(U* original, const ObjectMap& map) {
  if (original == nullptr) return nullptr;
  Object& owner = original->object();
  Object* copy = map(&owner);
  // The map hands back the same object when the reference leads out of the copied subtree; such a
  // reference stays on the original.
  if (copy == nullptr || copy == &owner) return original;
  const auto& from = owner.components();
  const auto& to = copy->components();
  // Components are paired by index, so the copy must hold its components in the original's order:
  // a pointer to from[2] becomes to[2]. The dynamic_cast gives null if the component found there
  // is not a U.
  for (std::size_t i = 0; i < from.size() && i < to.size(); ++i) {
    if (from[i].get() == original) return dynamic_cast<U*>(to[i].get());
  }
  return original;
}

// Declared ahead because ClassBuilder::field names it; the definition comes after the registry.
template <typename V>
Result<V> fromJson(const nlohmann::json& j, const ObjectResolver& resolve);
}  // namespace detail

// Builder returned by ComponentRegistry::add: wires public fields and
// operations so layouts can set them by name.
template <typename T>
class ClassBuilder {
 public:
  explicit ClassBuilder(ComponentClass& c) : class_(c) {}

  template <typename V>
  ClassBuilder& field(const std::string& name, V T::*member) {
    FieldBinding b;
    b.set = [member, name](Component& c, const nlohmann::json& j,
                           const ObjectResolver& resolve) -> Result<void> {
      // The value is parsed in full before the member is assigned, so a failed conversion leaves
      // the component as it was.
      auto value = detail::fromJson<V>(j, resolve);
      if (!value) return fail("field \"" + name + "\": " + value.error().message);
      static_cast<T&>(c).*member = std::move(*value);
      return {};
    };
    b.copy = [member](const Component& from, Component& to) {
      static_cast<T&>(to).*member = static_cast<const T&>(from).*member;
    };
    // Only members that point at objects or components need redirecting after a copy. Plain values
    // get no remap.
    if constexpr (std::is_same_v<V, Object*>) {
      b.remap = [member](Component& c, const ObjectMap& map) {
        auto& p = static_cast<T&>(c).*member;
        // Null references are skipped here, so the map is not asked about them.
        if (p != nullptr) p = map(p);
      };
    } else if constexpr (detail::IsComponentPointer<V>::value) {
      b.remap = [member](Component& c, const ObjectMap& map) {
        auto& p = static_cast<T&>(c).*member;
        p = detail::remapComponent(p, map);
      };
    } else if constexpr (std::is_same_v<V, std::vector<Object*>>) {
      b.remap = [member](Component& c, const ObjectMap& map) {
        for (auto& p : static_cast<T&>(c).*member)
          if (p != nullptr) p = map(p);
      };
    }
    class_.fields[name] = std::move(b);
    return *this;
  }

  // A field with its own parser (lists of actions and the like).
  ClassBuilder& custom(
      const std::string& name,
      std::function<Result<void>(T&, const nlohmann::json&, const ObjectResolver&)> set,
      std::function<void(T&, const ObjectMap&)> remap = {}) {
    FieldBinding b;
    b.set = [set](Component& c, const nlohmann::json& j, const ObjectResolver& r) {
      return set(static_cast<T&>(c), j, r);
    };
    // Wrapped only when given: a lambda around an empty function would itself count as set, and
    // calling it would throw bad_function_call.
    if (remap) {
      b.remap = [remap](Component& c, const ObjectMap& m) { remap(static_cast<T&>(c), m); };
    }
    class_.fields[name] = std::move(b);
    return *this;
  }

  ClassBuilder& method(const std::string& name, void (T::*fn)()) {
    // The wired argument is ignored, and accepts stays empty to mark an operation that takes none.
    class_.methods[name] =
        MethodBinding{[fn](Component& c, const nlohmann::json&) { (static_cast<T&>(c).*fn)(); }};
    return *this;
  }
  template <typename A>
  ClassBuilder& method(const std::string& name, void (T::*fn)(A)) {
    using Arg = std::remove_cvref_t<A>;
    MethodBinding binding;
    binding.call = [fn](Component& c, const nlohmann::json& j) {
      // Starts as zero, false or empty and keeps that when the JSON has another type, so a missing
      // argument does not throw: null handed to a float operation calls it with 0. Mismatches are
      // reported by accepts, not here.
      Arg value{};
      if constexpr (std::is_same_v<Arg, bool>) {
        if (j.is_boolean()) value = j.get<bool>();
      } else if constexpr (std::is_arithmetic_v<Arg>) {
        if (j.is_number()) value = j.get<Arg>();
      } else if constexpr (std::is_same_v<Arg, std::string>) {
        if (j.is_string()) value = j.get<std::string>();
      }
      (static_cast<T&>(c).*fn)(value);
    };
    binding.accepts = [name](const nlohmann::json& j) -> Result<void> {
      if (j.is_null()) return {};
      const char* wanted = nullptr;
      // bool is tested first because it also counts as an integral type and would otherwise be
      // asked for a whole number.
      if constexpr (std::is_same_v<Arg, bool>) {
        if (!j.is_boolean()) wanted = "true or false";
      } else if constexpr (std::is_integral_v<Arg>) {
        // Stricter than the call itself: 3.0 is parsed as a floating-point number and is refused
        // for an integer parameter.
        if (!j.is_number_integer()) wanted = "a whole number";
      } else if constexpr (std::is_arithmetic_v<Arg>) {
        if (!j.is_number()) wanted = "a number";
      } else if constexpr (std::is_same_v<Arg, std::string>) {
        if (!j.is_string()) wanted = "a text";
      }
      if (wanted == nullptr) return {};
      return fail(name + " takes " + wanted + ", not " + j.dump());
    };
    class_.methods[name] = std::move(binding);
    return *this;
  }

 private:
  // Refers into the registry's map. std::map does not move its nodes, so the builder stays usable
  // while further kinds are added.
  ComponentClass& class_;
};

// Every component kind that layouts may name, with its fields and operations.
class ComponentRegistry {
 public:
  template <typename T>
  ClassBuilder<T> add(const std::string& kind) {
    // Adding a kind again finds the existing entry: make and clone are replaced, while fields and
    // methods already registered stay unless registered anew.
    ComponentClass& c = classes_[kind];
    c.kind = kind;
    c.make = [] { return std::unique_ptr<Component>(new T()); };
    // A copyable type is cloned by its own copy constructor, which can carry members that were
    // never registered as fields.
    if constexpr (std::is_copy_constructible_v<T>) {
      c.clone = [](const Component& from) -> std::unique_ptr<Component> {
        return std::make_unique<T>(static_cast<const T&>(from));
      };
    } else {
      // Types that cannot be copied start from a default-constructed object and take over just the
      // fields that have a copy function. The fields are looked up at clone time because the
      // builder adds them after this lambda is made. It captures this, so the registry must stay
      // at its address.
      c.clone = [this, kind](const Component& from) -> std::unique_ptr<Component> {
        auto copy = std::make_unique<T>();
        for (const auto& [name, field] : classes_.at(kind).fields)
          if (field.copy) field.copy(from, *copy);
        return copy;
      };
    }
    return ClassBuilder<T>(c);
  }

  const ComponentClass* find(std::string_view kind) const;
  // Creates a component of a registered kind; nullptr for an unknown kind.
  std::unique_ptr<Component> create(std::string_view kind) const;
  // Copy of a component for instantiate; the copy is not attached yet.
  std::unique_ptr<Component> clone(const Component& original) const;
  // Points references of a copied component at the copied objects.
  void remap(Component& copy, const ObjectMap& map) const;
  // Calls "Class.method" on a component of that kind.
  bool call(Component& target, std::string_view method, const nlohmann::json& argument) const;

 private:
  std::map<std::string, ComponentClass, std::less<>> classes_;
};

namespace detail {
// The branch is picked at compile time from the field's type. A mismatch comes back as an error
// that the caller prefixes with the field's name.
template <typename V>
Result<V> fromJson(const nlohmann::json& j, const ObjectResolver& resolve) {
  if constexpr (std::is_same_v<V, Object*>) {
    // An explicit null clears the reference, while a path that finds nothing is an error.
    if (j.is_null()) return static_cast<Object*>(nullptr);
    if (!j.is_string()) return fail("expected an object path");
    Object* o = resolve(j.get<std::string>());
    if (o == nullptr) return fail("no object \"" + j.get<std::string>() + "\"");
    return o;
  } else if constexpr (IsComponentPointer<V>::value) {
    using U = std::remove_pointer_t<V>;
    if (j.is_null()) return static_cast<U*>(nullptr);
    if (!j.is_string()) return fail("expected an object path");
    Object* o = resolve(j.get<std::string>());
    if (o == nullptr) return fail("no object \"" + j.get<std::string>() + "\"");
    // The layout names just the object; the component is found on it by the field's type.
    U* c = o->getComponent<U>();
    if (c == nullptr) return fail("object \"" + j.get<std::string>() + "\" lacks the component");
    return c;
  } else if constexpr (std::is_same_v<V, std::vector<Object*>>) {
    if (!j.is_array()) return fail("expected a list of object paths");
    std::vector<Object*> out;
    for (const auto& e : j) {
      // Elements follow the single-object rules, so a null in the list becomes a null entry, which
      // remap skips. One bad path fails the whole list.
      auto o = fromJson<Object*>(e, resolve);
      OVRENTA_TRY(o);
      out.push_back(*o);
    }
    return out;
  } else if constexpr (std::is_same_v<V, bool>) {
    // Comes before the arithmetic branch, which would also match bool.
    if (!j.is_boolean()) return fail("expected true or false");
    return j.get<bool>();
  } else if constexpr (std::is_arithmetic_v<V>) {
    if (!j.is_number()) return fail("expected a number");
    return j.get<V>();
  } else if constexpr (std::is_same_v<V, std::string>) {
    if (!j.is_string()) return fail("expected a text");
    return j.get<std::string>();
  } else if constexpr (std::is_same_v<V, std::vector<std::string>>) {
    if (!j.is_array()) return fail("expected a list of texts");
    std::vector<std::string> out;
    for (const auto& e : j) {
      if (!e.is_string()) return fail("expected a list of texts");
      out.push_back(e.get<std::string>());
    }
    return out;
  } else if constexpr (std::is_same_v<V, Vec2>) {
    // The size is checked before the elements are indexed, because indexing a const JSON array
    // past its end is undefined.
    if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number())
      return fail("expected [x, y]");
    return Vec2{j[0].get<float>(), j[1].get<float>()};
  } else if constexpr (std::is_same_v<V, Vec3>) {
    if (!j.is_array() || j.size() != 3) return fail("expected [x, y, z]");
    for (const auto& e : j)
      if (!e.is_number()) return fail("expected [x, y, z]");
    return Vec3{j[0].get<float>(), j[1].get<float>(), j[2].get<float>()};
  } else if constexpr (std::is_same_v<V, Color>) {
    if (!j.is_array() || (j.size() != 3 && j.size() != 4)) return fail("expected [r, g, b, a]");
    for (const auto& e : j)
      if (!e.is_number()) return fail("expected [r, g, b, a]");
    // Three numbers mean an opaque colour: [1, 0, 0] becomes red with alpha 1.
    return Color{j[0].get<float>(), j[1].get<float>(), j[2].get<float>(),
                 j.size() == 4 ? j[3].get<float>() : 1.0f};
  } else {
    // The condition depends on V, so it fires only when a field of an unsupported type is
    // registered. Such a field needs custom() with its own parser.
    static_assert(sizeof(V) == 0, "no layout conversion for this field type");
  }
}
}  // namespace detail

}  // namespace ovrenta
