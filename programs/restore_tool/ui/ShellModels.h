#pragma once
// The item models of ZvRestore's directory page: the folder tree (the
// "shell tree"), which opens zip archives as folders when the page's mode
// asks for that, and the file view beside it, which lists the files of a
// folder or of a folder inside an archive.
//
// Folders are read when a node is first expanded; an archive's directory
// is read once and kept until the tree is reloaded.
#include <QAbstractItemModel>
#include <QAbstractTableModel>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "programs/restore_tool/ShellFolders.h"

namespace zvrestore {

class TShellTreeModel : public QAbstractItemModel {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TShellTreeModel)
 public:
  explicit TShellTreeModel(QObject* Parent = nullptr);
  ~TShellTreeModel() override;

  // Zip archives as expandable folders; a change reloads the tree.
  void SetZipAsFolders(bool On);
  bool ZipAsFolders() const { return FZipAsFolders; }
  // Forgets every folder and archive read (F5).
  void Reload();
  // The node of Path ("/b/arc.zip/docs" inside an archive), reading the
  // folders on the way; invalid when it is not in the tree.
  QModelIndex IndexOf(const std::string& Path);
  std::string PathOf(const QModelIndex& Index) const;
  // The archive and inner folder of a node inside an archive (the archive
  // node itself: Inner empty); false for a folder of the file system.
  bool ArchiveOf(const QModelIndex& Index, std::string& Archive, std::string& Inner) const;
  // The files of the folder of a node (for the file view), with ".zip"
  // files among them when archives are not folders here.
  std::vector<TShellItem> FilesOf(const QModelIndex& Index);

  QModelIndex index(int Row, int Column, const QModelIndex& Parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& Index) const override;
  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
  bool hasChildren(const QModelIndex& Parent = QModelIndex()) const override;
  bool canFetchMore(const QModelIndex& Parent) const override;
  void fetchMore(const QModelIndex& Parent) override;

 signals:
  // An archive could not be read: the text to show.
  void ArchiveFailed(const QString& Text);

 private:
  struct TNode;
  TNode* NodeOf(const QModelIndex& Index) const;
  QModelIndex IndexOfNode(TNode* Node) const;
  // The archive's folder tree, read when first asked; nullptr when it
  // cannot be read (reported once until the next reload).
  const TZipFolderTree* Archive(const std::string& Path);

  std::unique_ptr<TNode> FRoot;
  bool FZipAsFolders = true;
  std::map<std::string, std::unique_ptr<TZipFolderTree>> FArchives;
};

// The files of the folder chosen in the tree: name, size, date.
class TFolderFilesModel : public QAbstractTableModel {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TFolderFilesModel)
 public:
  explicit TFolderFilesModel(QObject* Parent = nullptr);

  void SetFiles(std::vector<TShellItem> Files);
  std::string Name(int Row) const;
  int Find(const std::string& Name) const;

  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

 private:
  std::vector<TShellItem> FFiles;
};

}  // namespace zvrestore
