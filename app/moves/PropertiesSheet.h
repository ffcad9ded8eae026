#pragma once

#include "core/records/ObjectProperties.h"
#include "core/records/RemoteItem.h"

#include <QCoroTask>
#include <QDialog>
#include <memory>

class QFormLayout;
class QLabel;
class QStackedWidget;

namespace brisquel {

class S3Client;

// What the service holds about one object, from a HEAD: key, size in bytes, modified, ETag,
// Content-Type, storage class and user metadata. Every value can be selected and copied.
// Object names: "propertiesSheet", the values "propertyKey", "propertySize", "propertyModified",
// "propertyETag", "propertyContentType", "propertyStorageClass", "propertyMetadata"; "propertiesError".
class PropertiesSheet : public QDialog {
    Q_OBJECT
public:
    PropertiesSheet(const RemoteItem &item, QWidget *parent = nullptr);

    // Fills the sheet from the object's HEAD; a failure shows its message instead.
    QCoro::Task<void> load(std::shared_ptr<S3Client> client);
    void setProperties(const ObjectProperties &properties);
    void showFailure(const QString &message);

private:
    QLabel *addValue(const QString &label, const char *objectName);

    RemoteItem m_item;
    QStackedWidget *m_pages;
    QFormLayout *m_form;
    QLabel *m_error;
    QLabel *m_key;
    QLabel *m_size;
    QLabel *m_modified;
    QLabel *m_etag;
    QLabel *m_contentType;
    QLabel *m_storageClass;
    QLabel *m_metadata;
};

} // namespace brisquel
