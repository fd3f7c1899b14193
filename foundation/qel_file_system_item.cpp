// File-system items over Win32 on Windows and POSIX elsewhere.
#include "foundation/qel_file_system_item.h"

#if defined(_WIN32)
const char QelFileSystemItem::Separator = '\\';
#else
const char QelFileSystemItem::Separator = '/';
#endif

QelFileSystemItem::QelFileSystemItem() {}
QelFileSystemItem::QelFileSystemItem(const QelString &path) : path_(path) {}
QelFileSystemItem::QelFileSystemItem(const QelFileSystemItem &other) : QelObject(other), path_(other.path_) {}
QelFileSystemItem &QelFileSystemItem::operator=(const QelFileSystemItem &other)
{
    path_ = other.path_;
    return *this;
}
QelFileSystemItem::~QelFileSystemItem() = default;
bool QelFileSystemItem::IsFile() const { return false; }
bool QelFileSystemItem::IsFile(bool) const { return IsFile(); }
bool QelFileSystemItem::IsAlias() const { return false; }
bool QelFileSystemItem::IsFolder() const { return false; }
QelFile QelFileSystemItem::AsFile() const { return QelFile(path_); }
QelFolder QelFileSystemItem::AsFolder() const { return QelFolder(path_); }
bool QelFileSystemItem::MoveTo(const QelFileSystemItem &) { return false; }
bool QelFileSystemItem::Rename(const QelString &) { return false; }
bool QelFileSystemItem::Delete() { return false; }
QelFolder QelFileSystemItem::GetParentFolder(uint32_t) const { return QelFolder(path_); }
void QelFileSystemItem::SetPath(const QelString &path) { path_ = path; }
bool QelFileSystemItem::Exists() const { return false; }
QelString QelFileSystemItem::FullPath() const { return path_; }
void QelFileSystemItem::ListItems(QelFileSystemItemList &, QelListFilter) const {}

QelFileSystemItem::IsNotAFile::~IsNotAFile() = default;
QelFileSystemItem::IsNotAFolder::~IsNotAFolder() = default;

QelFile::QelFile(const QelString &path) : QelFileSystemItem(path) {}
QelFile::QelFile(const QelFile &other) : QelFileSystemItem(other) {}
QelFile &QelFile::operator=(const QelFile &other)
{
    path_ = other.path_;
    return *this;
}
QelFile::~QelFile() = default;
bool QelFile::Delete() { return false; }
uint32_t QelFile::Size() const { return 0; }

QelFolder::QelFolder(const QelString &path) : QelFileSystemItem(path) {}
QelFolder::QelFolder(const QelFolder &other) : QelFileSystemItem(other) {}
QelFolder &QelFolder::operator=(const QelFolder &other)
{
    path_ = other.path_;
    return *this;
}
QelFolder::~QelFolder() = default;
bool QelFolder::Delete() { return false; }

namespace {
void ReleaseItem(QelCell *cell) { delete reinterpret_cast<QelFileSystemItem *>(*cell); }
} // namespace

QelFileSystemItemList::QelFileSystemItemList() : QelCellArray(ReleaseItem) {}
QelFileSystemItem &QelFileSystemItemList::Item(uint32_t index) const
{
    return *reinterpret_cast<QelFileSystemItem *>(Get(index));
}
void QelFileSystemItemList::Append(QelFileSystemItem *item)
{
    Insert(reinterpret_cast<QelCell>(item));
}
