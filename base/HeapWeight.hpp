#pragma once
// heapWeight(value): roughly how many bytes a value holds outside its own
// object -- the characters of texts too long for their in-place buffer, the
// storage of lists, and the same for what optionals, variants, pairs,
// Deferred values and plain records (aggregates, field by field) hold.
// Readers of outside input use it to keep what they build in proportion to
// what they read (XmlReply.hpp's combinations).  Anything else weighs nothing.

#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/Deferred.hpp"

namespace base {

template <typename T>
std::size_t heapWeight(const T& value);

namespace weight_detail {

// Converts to any type but T's base classes: counts the fields of an aggregate
// by brace-initialising it.
template <typename T>
struct AnyField {
  template <typename U>
    requires(!std::is_base_of_v<U, T>)
  operator U() const;  // NOLINT: never defined, only named in unevaluated checks
};

// Converts only to T's proper base classes: tells a derived aggregate.
template <typename T>
struct AnyBase {
  template <typename U>
    requires(std::is_base_of_v<U, T> && !std::is_same_v<U, T>)
  operator U() const;  // NOLINT
};

template <typename T, std::size_t... I>
constexpr bool initialisesWith(std::index_sequence<I...>) {
  return requires { T{(void(I), AnyField<T>{})...}; };
}

inline constexpr std::size_t maxFields = 12;

template <typename T, std::size_t N = maxFields>
constexpr std::size_t fieldCount() {
  if constexpr (N == 0) return 0;
  else if constexpr (initialisesWith<T>(std::make_index_sequence<N>{})) return N;
  else return fieldCount<T, N - 1>();
}

// Plain records: aggregates without a base class (their fields can be bound).
template <typename T>
concept PlainRecord = std::is_class_v<T> && std::is_aggregate_v<T> && !requires { T{AnyBase<T>{}}; };

template <typename T>
struct IsVector : std::false_type {};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsVariant : std::false_type {};
template <typename... Ts>
struct IsVariant<std::variant<Ts...>> : std::true_type {};
template <typename T>
struct IsPair : std::false_type {};
template <typename A, typename B>
struct IsPair<std::pair<A, B>> : std::true_type {};
template <typename T>
struct IsDeferred : std::false_type {};
template <typename T>
struct IsDeferred<Deferred<T>> : std::true_type {};

template <typename... Fs>
std::size_t sum(const Fs&... fields) {
  return (std::size_t{0} + ... + heapWeight(fields));
}

template <typename T>
std::size_t recordWeight(const T& r) {
  constexpr std::size_t n = fieldCount<T>();
  // clang-format off
  if constexpr (n == 1) { const auto& [a] = r; return sum(a); }
  else if constexpr (n == 2) { const auto& [a, b] = r; return sum(a, b); }
  else if constexpr (n == 3) { const auto& [a, b, c] = r; return sum(a, b, c); }
  else if constexpr (n == 4) { const auto& [a, b, c, d] = r; return sum(a, b, c, d); }
  else if constexpr (n == 5) { const auto& [a, b, c, d, e] = r; return sum(a, b, c, d, e); }
  else if constexpr (n == 6) { const auto& [a, b, c, d, e, f] = r; return sum(a, b, c, d, e, f); }
  else if constexpr (n == 7) { const auto& [a, b, c, d, e, f, g] = r; return sum(a, b, c, d, e, f, g); }
  else if constexpr (n == 8) { const auto& [a, b, c, d, e, f, g, h] = r; return sum(a, b, c, d, e, f, g, h); }
  else if constexpr (n == 9) { const auto& [a, b, c, d, e, f, g, h, i] = r; return sum(a, b, c, d, e, f, g, h, i); }
  else if constexpr (n == 10) { const auto& [a, b, c, d, e, f, g, h, i, j] = r; return sum(a, b, c, d, e, f, g, h, i, j); }
  else if constexpr (n == 11) { const auto& [a, b, c, d, e, f, g, h, i, j, k] = r; return sum(a, b, c, d, e, f, g, h, i, j, k); }
  else if constexpr (n == 12) { const auto& [a, b, c, d, e, f, g, h, i, j, k, l] = r; return sum(a, b, c, d, e, f, g, h, i, j, k, l); }
  else return 0;
  // clang-format on
}

}  // namespace weight_detail

template <typename T>
std::size_t heapWeight(const T& value) {
  using namespace weight_detail;
  if constexpr (std::is_same_v<T, std::string>) {
    return value.size() >= sizeof(std::string) / 2 ? value.size() + 1 : 0;  // longer than the in-place buffer
  } else if constexpr (IsVector<T>::value) {
    std::size_t w = value.size() * sizeof(typename T::value_type);
    for (const auto& x : value) w += heapWeight(x);
    return w;
  } else if constexpr (IsOptional<T>::value) {
    return value ? heapWeight(*value) : 0;
  } else if constexpr (IsVariant<T>::value) {
    return std::visit([](const auto& x) { return heapWeight(x); }, value);
  } else if constexpr (IsPair<T>::value) {
    return heapWeight(value.first) + heapWeight(value.second);
  } else if constexpr (IsDeferred<T>::value) {
    return value.ok() ? heapWeight(value.get()) : 0;
  } else if constexpr (PlainRecord<T>) {
    return recordWeight(value);
  } else {
    return 0;
  }
}

}  // namespace base
