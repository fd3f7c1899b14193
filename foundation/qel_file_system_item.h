// File-system items: a file or a folder on the server's disk, by its path.
//
// An item keeps its path exactly as given and asks the operating system at
// every call (Win32 on Windows, POSIX elsewhere); it holds no handle between
// calls. The path separator is "\\" on Windows and "/" elsewhere. Failures
// show only in results (false, 0, nothing listed); the QelFile and QelFolder
// constructors are the only operations that throw.
#ifndef QEL_FOUNDATION_QEL_FILE_SYSTEM_ITEM_H
#define QEL_FOUNDATION_QEL_FILE_SYSTEM_ITEM_H

#include <stdint.h>

#include "foundation/qel_cell_array.h"
#include "foundation/qel_object.h"
#include "foundation/qel_string.h"

class QelFile;
class QelFolder;
class QelFileSystemItemList;

/// What the operating system reports about one folder entry, handed to a
/// listing filter.
struct QelDirectoryEntry {
    const char *name; // the entry's name, without its folder
    bool isFolder;    // whether the entry is a folder
};

/// A listing filter: false skips the entry.
typedef bool (*QelListFilter)(const QelDirectoryEntry &entry);

class QelFileSystemItem : public QelObject {
public:
    class IsNotAFile;
    class IsNotAFolder;

    /// The path separator of the platform.
    static const char Separator;

    /// An item with an empty path, which refers to nothing.
    QelFileSystemItem();
    explicit QelFileSystemItem(const QelString &path);
    QelFileSystemItem(const QelFileSystemItem &other);
    /// Takes the other item's path.
    QelFileSystemItem &operator=(const QelFileSystemItem &other);
    ~QelFileSystemItem() override;

    /// Whether the path names an existing regular file (trailing separators
    /// ignored).
    virtual bool IsFile() const;
    /// The same as IsFile(); the flag has no effect.
    virtual bool IsFile(bool flag) const;
    /// Always false.
    virtual bool IsAlias() const;
    /// Whether the path names an existing folder (trailing separators ignored).
    virtual bool IsFolder() const;
    /// A QelFile on the same path; throws IsNotAFile when it names a folder.
    virtual QelFile AsFile() const;
    /// A QelFolder on the same path; throws IsNotAFolder when it names a file.
    virtual QelFolder AsFolder() const;
    /// Moves the item to target's path; false when the target exists, this
    /// item does not, or the target's parent folder does not exist.
    virtual bool MoveTo(const QelFileSystemItem &target);
    /// Renames the item within its parent folder; false when it does not
    /// exist or the move fails. The item keeps its old path.
    virtual bool Rename(const QelString &newName);
    /// A plain item deletes nothing: always false.
    virtual bool Delete();
    /// A QelFolder on the path cut before the separator levels from the end
    /// (trailing separators are not counted); the item's own path when there
    /// are not that many or levels is 0. Throws IsNotAFolder when that path
    /// names a file.
    virtual QelFolder GetParentFolder(uint32_t levels) const;

    /// The path as given.
    const QelString &Path() const { return path_; }
    /// Replaces the path text.
    void SetPath(const QelString &path);
    /// Whether the path is not empty and the operating system knows it.
    bool Exists() const;
    /// The path, with a separator appended when the item is a folder and the
    /// path does not already end with one.
    QelString FullPath() const;
    /// Appends one plain item per entry of the folder ("." and ".." and the
    /// entries filter rejects skipped), each on FullPath plus the entry's
    /// name. Adds nothing when the item is not an existing folder.
    void ListItems(QelFileSystemItemList &list, QelListFilter filter = nullptr) const;

protected:
    QelString path_; // exactly as given
};

/// Thrown when a file is asked of a path that names a folder.
class QelFileSystemItem::IsNotAFile : public QelException {
public:
    ~IsNotAFile() override;
};

/// Thrown when a folder is asked of a path that names a file.
class QelFileSystemItem::IsNotAFolder : public QelException {
public:
    ~IsNotAFolder() override;
};

class QelFile : public QelFileSystemItem {
public:
    /// Throws IsNotAFile when path names an existing folder; a path that does
    /// not exist is accepted.
    explicit QelFile(const QelString &path);
    QelFile(const QelFile &other);
    QelFile &operator=(const QelFile &other);
    ~QelFile() override;

    /// Deletes the file; true on success.
    bool Delete() override;
    /// The file's size in bytes (low 32 bits); 0 when its status cannot be read.
    virtual uint32_t Size() const;
};

class QelFolder : public QelFileSystemItem {
public:
    /// Throws IsNotAFolder when path names an existing file; a path that does
    /// not exist is accepted.
    explicit QelFolder(const QelString &path);
    QelFolder(const QelFolder &other);
    QelFolder &operator=(const QelFolder &other);
    ~QelFolder() override;

    /// Deletes everything in the folder, then the folder. A file that cannot
    /// be deleted does not stop the others; a sub-folder that cannot be
    /// deleted stops the loop. True when everything went.
    bool Delete() override;
};

/// A list of items that owns them: the items go when the list is cleared.
class QelFileSystemItemList : public QelCellArray {
public:
    QelFileSystemItemList();
    /// The item at index, which must be below Count().
    QelFileSystemItem &Item(uint32_t index) const;
    /// Takes ownership of item (made with new) and appends it.
    void Append(QelFileSystemItem *item);
};

#endif // QEL_FOUNDATION_QEL_FILE_SYSTEM_ITEM_H
