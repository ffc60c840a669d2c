#pragma once

// Enumerations backed by text: each such enumeration declares its cases with their texts once, as
//
//     constexpr std::array<RawValueCase<E>, N> rawValueCases(std::type_identity<E>) { … }
//
// next to the type, and gets rawValue(), fromRawValue<E>(), allCases<E>() and a qHash by its text.

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace korvane {

template <typename E> struct RawValueCase
{
    E value;
    QStringView raw;
};

template <typename E>
concept RawRepresentable = std::is_enum_v<E> && requires { rawValueCases(std::type_identity<E>{}); };

template <RawRepresentable E> QString rawValue(E value)
{
    for (const auto& entry : rawValueCases(std::type_identity<E>{}))
        if (entry.value == value)
            return entry.raw.toString();
    return {};
}

// The case whose text is exactly `raw`; none for any other text.
template <RawRepresentable E> std::optional<E> fromRawValue(QStringView raw)
{
    for (const auto& entry : rawValueCases(std::type_identity<E>{}))
        if (entry.raw == raw)
            return entry.value;
    return std::nullopt;
}

// Every case, in declaration order.
template <RawRepresentable E> std::vector<E> allCases()
{
    std::vector<E> cases;
    for (const auto& entry : rawValueCases(std::type_identity<E>{}))
        cases.push_back(entry.value);
    return cases;
}

template <RawRepresentable E> size_t qHash(E value, size_t seed = 0)
{
    return qHash(rawValue(value), seed);
}

} // namespace korvane
