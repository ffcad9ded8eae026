#pragma once

#include <QCoroTask>
#include <QDialog>
#include <QStringList>
#include <memory>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace brisquel {

class S3Client;

// "Move to…": the bucket's folders as a tree, each level listed when it is first opened. The
// folders being moved cannot be chosen, nor anything inside them, nor the folder they are in.
// Object names: "moveToDialog", "folderTree", buttons "confirmMoveTo" and "cancelMoveTo".
class FolderPicker : public QDialog {
    Q_OBJECT
public:
    // bucket labels the root; sources are the keys to be moved.
    FolderPicker(std::shared_ptr<S3Client> client, const QString &bucket, QStringList sources,
                 QWidget *parent = nullptr);

    // The chosen folder's key, "" for the bucket's root; none while no folder that may be chosen is selected.
    std::optional<QString> chosenFolder() const;
    // Lists the item's folders under it unless done already.
    QCoro::Task<void> expand(QTreeWidgetItem *item);

Q_SIGNALS:
    void folderChosen(const QString &key);

private:
    QTreeWidgetItem *addFolder(QTreeWidgetItem *parent, const QString &key, const QString &name);
    bool mayChoose(const QString &key) const;
    void updateButton();

    std::shared_ptr<S3Client> m_client;
    QStringList m_sources;
    QTreeWidget *m_tree;
    QPushButton *m_confirm;
};

} // namespace brisquel
