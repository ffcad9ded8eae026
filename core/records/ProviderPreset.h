#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace brisquel {

// A provider that the app knows by heart. Stored by its raw value.
class ProviderPreset {
public:
    enum Value {
        cloudflareR2,
        awsS3,
        backblazeB2,
        wasabi,
        digitalOcean,
        hetzner,
        scaleway,
        gcsInterop,
        oracle,
        custom,
    };

    constexpr ProviderPreset(Value v = custom) : m_value(v) { }
    constexpr Value value() const { return m_value; }
    constexpr operator Value() const { return m_value; }

    static QList<ProviderPreset> allCases();
    static std::optional<ProviderPreset> fromRawValue(const QString &raw);
    QString rawValue() const;

    QString displayName() const;
    QString endpointTemplate() const;
    bool needsAccountId() const;
    bool needsNamespace() const;
    bool needsEndpoint() const;
    bool needsRegion() const;
    QString defaultRegion() const;
    QStringList jurisdictions() const;
    QUrl docsURL() const;

    // The example endpoint the connect form shows and the custom-endpoint error quotes.
    static QString exampleEndpoint();

    // Throws StorageError::invalidConfig.
    QUrl resolveEndpoint(const std::optional<QString> &accountId, const std::optional<QString> &region,
                         const std::optional<QString> &namespace_, const QString &jurisdiction,
                         const std::optional<QString> &customEndpoint) const;

private:
    Value m_value;
};

inline size_t qHash(ProviderPreset p, size_t seed = 0)
{
    return ::qHash(int(p.value()), seed);
}

} // namespace brisquel
