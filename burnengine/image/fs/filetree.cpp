/*
 * Keeps files and folders in memory as a tree of nodes under one built-in root, where each folder
 * reaches its children through linked sibling lists and through name maps. Adding copies the
 * caller's entry into a heap node, links it into its folder, derives an 8.3-style short name and
 * updates the running totals; append mode instead keeps arrival order and skips the name check and
 * the short name. Paths are split at backslashes and followed down the long-name maps from the
 * root or the current folder. That current folder is shared state: adding or changing to a folder
 * moves it and removing an entry resets it to the root, so the order of calls decides where a
 * relative add lands. A node must be unlinked from its folder before it is freed, because
 * unlinking reads its names and links.
 */
#include "burnengine/image/fs/filetree.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/base/wintime.h"

namespace fs {
// A folder's children by upper-cased long name and by short name; the linked sibling
// lists of the nodes follow the same orders.
struct FolderIndex {
    // The pointers in both maps are borrowed: deleting the index frees no node. Entries added in
    // append mode are in this map but not in byShort.
    std::map<std::string, FileTreeNode*> byLong;
    std::map<std::string, FileTreeNode*> byShort;
};
}  // namespace fs

using fs::FolderIndex;

namespace {

// Node strings are released with free, so copies come from malloc. A null text becomes an empty
// string, which leaves a null result with one meaning: no memory.
char* DupText(const char* text) {
    if (!text) text = "";
    size_t n = std::strlen(text) + 1;
    char* out = static_cast<char*>(std::malloc(n));
    if (out) std::memcpy(out, text, n);
    return out;
}

int DigitCount(int n) {
    int d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

// The first at most `limit` bytes of text, never splitting a multi-byte character.
std::string HeadBytes(const std::string& text, size_t limit) {
    size_t i = 0;
    while (i < text.size()) {
        size_t n = fs::AnsiCharBytes(text.c_str() + i);
        // A character that would straddle the limit is dropped whole, so the result can be shorter
        // than asked: with limit 3 and two-byte characters only 2 bytes come back.
        if (i + n > limit) break;
        i += n;
    }
    return text.substr(0, i);
}

}  // namespace

// The index is created on first use, so a folder that never had a child has none. LookupChild and
// ShortNameTaken read a missing index as an empty folder.
FolderIndex& CFileTree::Index(FileTreeNode* folder) {
    if (!folder->index) folder->index = new FolderIndex;
    return *folder->index;
}

CFileTree::CFileTree() {
    std::memset(&m_root, 0, sizeof(m_root));
    std::memset(m_rootName, 0, sizeof(m_rootName));
    std::memset(m_rootSource, 0, sizeof(m_rootSource));
    m_root.tag = kFileTreeNodeTag;
    m_root.attributes = kAttrDirectory;
    SYSTEMTIME now;
    GetLocalTime(&now);
    SystemTimeToFileTime(&now, &m_root.lastWrite);
    // The root's strings are member buffers and not heap blocks, which is why FreeNode must leave
    // the root alone.
    m_root.name = m_rootName;
    m_root.sourcePath = m_rootSource;
    m_current = &m_root;
}

// Frees the children but not the root, which is a member; only its index was allocated. The
// sibling pointer is read before each child goes, since the child holds it.
CFileTree::~CFileTree() {
    FileTreeNode* child = m_root.firstChild;
    while (child) {
        FileTreeNode* next = child->next;
        FreeSubtree(child);
        child = next;
    }
    delete m_root.index;
}

void CFileTree::SetReplaceCallback(FileTreeReplaceProc proc, void* user) {
    m_replaceProc = proc;
    m_replaceUser = user;
}

// Makes a node that owns copies of the entry's strings and extra data, so the caller may free or
// reuse the entry afterwards. The node is not linked to any folder yet. Returns null when memory
// runs out, with nothing left allocated.
FileTreeNode* CFileTree::NewNode(const FileTreeNode* entry) {
    FileTreeNode* node = static_cast<FileTreeNode*>(std::calloc(1, sizeof(FileTreeNode)));
    if (!node) return nullptr;
    *node = *entry;
    node->tag = kFileTreeNodeTag;
    // The structure copy above also brought the entry's links, index and data pointers. They are
    // cleared or replaced before anything can fail, because FreeNode on a half-built node would
    // otherwise release memory belonging to the entry.
    node->shortParent = node->shortNext = node->shortFirstChild = nullptr;
    node->parent = node->next = node->firstChild = nullptr;
    node->index = nullptr;
    node->name = DupText(entry->name);
    node->sourcePath = DupText(entry->sourcePath);
    node->extra = nullptr;
    node->extraLength = 0;
    bool ok = node->name && node->sourcePath;
    if (ok && entry->extra && entry->extraLength) {
        node->extra = static_cast<BYTE*>(std::malloc(entry->extraLength));
        if (node->extra) {
            std::memcpy(node->extra, entry->extra, entry->extraLength);
            node->extraLength = entry->extraLength;
        } else {
            ok = false;
        }
    }
    if (!ok) {
        FreeNode(node);
        return nullptr;
    }
    return node;
}

// Releases one node and its own data, not its children and not the links that point to it. A node
// whose strings failed to allocate is accepted, since free takes null.
void CFileTree::FreeNode(FileTreeNode* node) {
    if (!node || node == &m_root) return;
    std::free(node->name);
    std::free(node->sourcePath);
    std::free(node->extra);
    delete node->index;
    std::free(node);
}

// Frees children before their parent and takes each node out of the totals while its fields can
// still be read. It does not repair the list or maps of the folder above: the caller unlinks the
// node first or drops that folder's whole list. It does not move m_current either.
void CFileTree::FreeSubtree(FileTreeNode* node) {
    FileTreeNode* child = node->firstChild;
    while (child) {
        FileTreeNode* next = child->next;
        FreeSubtree(child);
        child = next;
    }
    if (m_lastAppended == node) m_lastAppended = nullptr;
    Count(node, -1);
    FreeNode(node);
}

// Adds delta to the totals for this node's type and kind. The figures are chosen from the node's
// present fields, so a node must be counted out with the same values it was counted in with.
void CFileTree::Count(const FileTreeNode* node, int delta) {
    bool folder = node->IsFolder();
    (folder ? m_folders : m_files) += delta;
    switch (node->kind) {
    case kEntryFromDisk: (folder ? m_kind0Folders : m_kind0) += delta; break;
    case kEntryEarlierSession: (folder ? m_kind1Folders : m_kind1) += delta; break;
    default: (folder ? m_kind23Folders : m_kind23) += delta; break;
    }
    // A non-zero high half means a size of 4 GiB or more. Only files of the first two kinds are
    // counted here.
    if (!folder && node->kind <= kEntryEarlierSession && node->sizeHigh != 0) m_largeFiles += delta;
}

// ---- sibling lists ------------------------------------------------------------------

void CFileTree::LinkLong(FileTreeNode* folder, FileTreeNode* node) {
    FolderIndex& idx = Index(folder);
    auto it = idx.byLong.emplace(fs::UpperSbcs(node->name), node).first;
    node->parent = folder;
    if (it == idx.byLong.begin()) {
        node->next = folder->firstChild;
        folder->firstChild = node;
    } else {
        FileTreeNode* prev = std::prev(it)->second;
        node->next = prev->next;
        prev->next = node;
    }
}

void CFileTree::UnlinkLong(FileTreeNode* folder, FileTreeNode* node) {
    if (folder->index) {
        auto it = folder->index->byLong.find(fs::UpperSbcs(node->name));
        // The key may belong to another node: append mode does not refuse repeated names, and
        // emplace keeps the first. Comparing the pointer prevents erasing that sibling's entry.
        if (it != folder->index->byLong.end() && it->second == node) folder->index->byLong.erase(it);
    }
    FileTreeNode** link = &folder->firstChild;
    while (*link && *link != node) link = &(*link)->next;
    if (*link) *link = node->next;
    node->next = nullptr;
}

// Works like LinkLong on the second pair of links. The map is keyed by node->shortName, so the
// short name must be settled before this call.
void CFileTree::LinkShort(FileTreeNode* folder, FileTreeNode* node) {
    FolderIndex& idx = Index(folder);
    node->shortParent = folder;
    auto [it, inserted] = idx.byShort.emplace(node->shortName, node);
    if (!inserted) {
        // A short name carried in from outside may repeat one; it is listed at the end.
        FileTreeNode** link = &folder->shortFirstChild;
        while (*link) link = &(*link)->shortNext;
        *link = node;
        node->shortNext = nullptr;
        return;
    }
    if (it == idx.byShort.begin()) {
        node->shortNext = folder->shortFirstChild;
        folder->shortFirstChild = node;
    } else {
        FileTreeNode* prev = std::prev(it)->second;
        node->shortNext = prev->shortNext;
        prev->shortNext = node;
    }
}

void CFileTree::UnlinkShort(FileTreeNode* folder, FileTreeNode* node) {
    if (folder->index) {
        auto it = folder->index->byShort.find(node->shortName);
        // An appended entry may carry a short name that was never put in the map and that a
        // sibling holds, hence the pointer check.
        if (it != folder->index->byShort.end() && it->second == node) folder->index->byShort.erase(it);
    }
    FileTreeNode** link = &folder->shortFirstChild;
    while (*link && *link != node) link = &(*link)->shortNext;
    if (*link) *link = node->shortNext;
    node->shortNext = nullptr;
}

bool CFileTree::ShortNameTaken(FileTreeNode* folder, const std::string& name) const {
    return folder->index && folder->index->byShort.count(name) != 0;
}

// Returns the child whose upper-cased long name matches, or null. Append mode fills the same map,
// so entries added that way are found too.
FileTreeNode* CFileTree::LookupChild(FileTreeNode* folder, const char* name) const {
    if (!folder || !folder->index || !name) return nullptr;
    auto it = folder->index->byLong.find(fs::UpperSbcs(name));
    return it == folder->index->byLong.end() ? nullptr : it->second;
}

// ---- short names --------------------------------------------------------------------

void CFileTree::AnalyseName(const char* name, WORD* dots, WORD* baseLength,
                            WORD* extensionLength, WORD* totalLength) {
    WORD d = 0, base = 0, ext = 0, total = 0;
    bool seenDot = false;
    for (const char* p = name; p && *p;) {
        size_t n = fs::AnsiCharBytes(p);
        if (*p == '.') {
            ++d;
            seenDot = true;
            ext = 0;
        } else {
            if (!seenDot) base = static_cast<WORD>(base + n);
            else ext = static_cast<WORD>(ext + n);
        }
        total = static_cast<WORD>(total + n);
        p += n;
    }
    if (dots) *dots = d;
    if (baseLength) *baseLength = base;
    if (extensionLength) *extensionLength = ext;
    if (totalLength) *totalLength = total;
}

// Cuts the name in place at dot number n, counting from 0: "a.tar.gz" with n = 1 becomes "a.tar".
// A name with too few dots stays as it is.
void CFileTree::CutAtDot(char* name, int n) {
    int seen = 0;
    for (char* p = name; p && *p;) {
        if (*p == '.') {
            if (seen == n) {
                *p = 0;
                return;
            }
            ++seen;
        }
        p += fs::AnsiCharBytes(p);
    }
}

// Fills node->shortName with a name not yet in the folder's short-name map; LinkShort must follow
// to reserve it. Blanks are dropped and the rest upper-cased. A name that then fits 8.3 is used
// directly, while others get a numbered form: "My Long Document.html" becomes "MYLONG~1.HTM".
void CFileTree::MakeShortName(FileTreeNode* folder, FileTreeNode* node) {
    std::string text;
    bool blank = false;
    for (const char* p = node->name; *p;) {
        size_t n = fs::AnsiCharBytes(p);
        // Even a short name with a blank must take the numbered form, since removing the blank has
        // changed it.
        if (n == 1 && *p == ' ') blank = true;
        else text.append(p, n);
        p += n;
    }
    text = fs::UpperSbcs(text);
    WORD dots = 0, base = 0, ext = 0, total = 0;
    AnalyseName(text.c_str(), &dots, &base, &ext, &total);

    if (!blank && dots <= 1 && base >= 1 && base <= 8 && ext <= 3) {
        // The name fits as it stands; a trailing dot with nothing after it is left off.
        std::string fit = text.substr(0, base);
        // text.substr(base) starts at the dot, so "README.TXT" comes back whole, while "README."
        // has no extension and becomes "README".
        if (ext) fit += text.substr(base);
        if (!ShortNameTaken(folder, fit)) {
            std::snprintf(node->shortName, sizeof(node->shortName), "%s", fit.c_str());
            return;
        }
    }

    // Base: up to the first dot (for a leading dot, the text after it); extension: the
    // first 3 characters of the last extension.
    size_t start = 0;
    while (start < text.size() && text[start] == '.') ++start;
    size_t firstDot = text.find('.', start);
    std::string baseText = text.substr(start, firstDot == std::string::npos ? std::string::npos
                                                                            : firstDot - start);
    std::string extText;
    size_t lastDot = text.rfind('.');
    // A leading dot does not start an extension: ".profile" has its only dot before start, so it
    // gives the base "PROFILE", no extension, and "PROFIL~1".
    if (lastDot != std::string::npos && lastDot >= start && firstDot != std::string::npos)
        extText = HeadBytes(text.substr(lastDot + 1), 3);
    baseText = HeadBytes(baseText, 6);

    // The base shrinks as the number grows, so that base, tilde and digits fit in 8 bytes: 6 bytes
    // of base for ~1 to ~9 and 5 for ~10 to ~99, as in "MYLON~10.HTM".
    auto candidate = [&](int n) {
        std::string b = HeadBytes(baseText, static_cast<size_t>(std::max(1, 7 - DigitCount(n))));
        std::string c = b + "~" + std::to_string(n);
        if (!extText.empty()) c += "." + extText;
        return c;
    };
    auto taken = [&](int n) { return ShortNameTaken(folder, candidate(n)); };

    int found = 1;
    // Looks for a free number without trying each one in a large folder. It probes downwards in
    // coarse, then finer steps for a number in use and starts from there. With ~1 to ~250 taken,
    // it finds 201, then 241, then counts up to 251. The probes only choose the starting point;
    // the last loop is what makes sure the number is free, so gaps in the numbering do no harm.
    if (taken(1)) {
        int children = folder->index ? static_cast<int>(folder->index->byLong.size()) : 0;
        int t = 1;
        if (children > 1000) {
            for (int k = children; k > 1; k -= 1000) {
                if (taken(k)) {
                    t = k;
                    break;
                }
            }
        }
        for (int k = t + 1000; k > t + 100; k -= 100) {
            if (taken(k)) {
                t = k;
                break;
            }
        }
        for (int k = t + 100; k > t + 10; k -= 10) {
            if (taken(k)) {
                t = k;
                break;
            }
        }
        found = t;
        while (taken(found)) ++found;
    }
    std::snprintf(node->shortName, sizeof(node->shortName), "%s", candidate(found).c_str());
}

// ---- paths --------------------------------------------------------------------------

FileTreeNode* CFileTree::WalkPath(FileTreeNode* start, const char* path, bool setCurrent,
                                  int* result) {
    FileTreeNode* folder = start;
    *result = fs::kOk;
    const char* p = path ? path : "";
    // Empty components (a leading or doubled backslash) are passed over: the library's
    // callers also spell the root "\" and a folder "\A\B".
    while (*p) {
        const char* end = p;
        while (*end && *end != '\\') end += fs::AnsiCharBytes(end);
        std::string component(p, end);
        if (!component.empty()) {
            FileTreeNode* child = LookupChild(folder, component.c_str());
            if (!child || !child->IsFolder()) {
                *result = fs::kErrNotFound;
                return nullptr;
            }
            folder = child;
            if (setCurrent) m_current = folder;
        }
        p = *end ? end + 1 : end;
    }
    return folder;
}

// Mode 0 goes to the root, 1 follows path from the current folder, 2 follows it from the root, and
// 3 goes up one level, staying put at the root. When a path fails in mode 1 or 2 the earlier
// current folder is not restored.
int CFileTree::ChangeFolder(const char* path, int mode) {
    int result = fs::kOk;
    switch (mode) {
    case 0: m_current = &m_root; return fs::kOk;
    case 3:
        if (m_current->parent) m_current = m_current->parent;
        return fs::kOk;
    case 1: WalkPath(m_current, path, true, &result); return result;
    case 2:
        m_current = &m_root;
        WalkPath(&m_root, path, true, &result);
        return result;
    default: return fs::kErrNotFound;
    }
}

FileTreeNode* CFileTree::FindFolder(const char* path) {
    int result;
    return WalkPath(&m_root, path, false, &result);
}

// Finds a file or folder by its path from the root without moving the current folder. The root
// itself cannot be found this way: an empty path gives an empty name, and AddEntry and SetEntry
// refuse those.
FileTreeNode* CFileTree::FindEntry(const char* path) {
    if (!path) return nullptr;
    char* folder = nullptr;
    char* name = nullptr;
    if (SplitPath(path, &folder, &name) != fs::kOk) return nullptr;
    FileTreeNode* parent = FindFolder(folder);
    FileTreeNode* node = parent ? LookupChild(parent, name) : nullptr;
    FreeSplitPath(folder, name);
    return node;
}

// Splits at the last backslash: "A\B\c.txt" gives "A\B" and "c.txt", while "c.txt" gives an empty
// folder. Both results belong to the caller, who returns them through FreeSplitPath; on failure
// both are null.
int CFileTree::SplitPath(const char* path, char** folder, char** name) {
    if (!path) path = "";
    const char* lastSep = nullptr;
    // Scans forwards by whole characters because in some double-byte code pages the second byte of
    // a character can equal a backslash, which a search from the end would take for a separator.
    for (const char* p = path; *p; p += fs::AnsiCharBytes(p))
        if (*p == '\\') lastSep = p;
    std::string f = lastSep ? std::string(path, lastSep) : std::string();
    std::string n = lastSep ? std::string(lastSep + 1) : std::string(path);
    *folder = DupText(f.c_str());
    *name = DupText(n.c_str());
    if (!*folder || !*name) {
        FreeSplitPath(*folder, *name);
        *folder = *name = nullptr;
        return fs::kErrNoMemory;
    }
    return fs::kOk;
}

void CFileTree::FreeSplitPath(char* folder, char* name) {
    std::free(folder);
    std::free(name);
}

// An empty folder adds no separator, so names in the root have no leading backslash. The result is
// released with FreeJoinedPath and is null when memory runs out.
char* CFileTree::JoinPath(const char* folder, const char* name) {
    std::string joined = folder ? folder : "";
    if (!joined.empty()) joined += '\\';
    joined += name ? name : "";
    return DupText(joined.c_str());
}

void CFileTree::FreeJoinedPath(char* path) { std::free(path); }

std::string CFileTree::GetPathString(const FileTreeNode* node) const {
    std::vector<const FileTreeNode*> chain;
    // Climbs from the node to the root, collecting names in reverse, which the loop below turns
    // round. The root, or a node not yet linked to a parent, gives an empty path.
    for (const FileTreeNode* n = node; n && n != &m_root && n->parent; n = n->parent) chain.push_back(n);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!path.empty()) path += '\\';
        path += (*it)->name;
    }
    return path;
}

// The caller's buffer must hold 272 bytes; a longer path is cut to fit, terminator included.
void CFileTree::GetPath(const FileTreeNode* node, char* out) {
    if (!out) return;
    std::string path = GetPathString(node);
    std::snprintf(out, 272, "%s", path.c_str());
}

int CFileTree::GetPathLength(const FileTreeNode* node) {
    return static_cast<int>(GetPathString(node).size());
}

// ---- adding -------------------------------------------------------------------------

FileTreeNode* CFileTree::StartFolder(const char* path, int mode, int* result) {
    *result = fs::kOk;
    switch (mode) {
    case 0: return &m_root;
    case 1: return m_current;
    case 2:
        *result = ChangeFolder(path, 2);
        return *result == fs::kOk ? m_current : nullptr;
    case 3: return m_current->parent ? m_current->parent : &m_root;
    default: *result = fs::kErrNotFound; return nullptr;
    }
}

// Adds a copy of entry to the folder chosen by mode: 0 the root, 1 the current folder, 2 the
// folder at path, 3 the current folder's parent. After a folder is added it becomes the current
// folder, so mode 1 adds that follow land inside it; after a file the current folder is the one
// that holds it.
int CFileTree::AddEntry(const char* path, const FileTreeNode* entry, int mode,
                        FileTreeNode** outNode) {
    if (outNode) *outNode = nullptr;
    if (!entry || !entry->name || !*entry->name) return fs::kErrNotFound;
    int result;
    FileTreeNode* folder = StartFolder(path, mode, &result);
    if (!folder) return result;
    // Set before the checks below, so an entry refused by them still leaves this folder current.
    m_current = folder;

    const int nameLength = static_cast<int>(std::strlen(entry->name));
    const int folderLength = GetPathLength(folder);
    // Lengths are in bytes, and the 1 stands for the backslash between folder and name.
    if (folderLength + 1 + nameLength > kMaxTreePath) return fs::kErrPathTooLong;
    const bool isFolder = (entry->attributes & kAttrDirectory) != 0;
    if (isFolder && m_folders >= kMaxTreeFolders) return fs::kErrTooManyFolders;

    FileTreeNode* node = NewNode(entry);
    if (!node) return fs::kErrNoMemory;

    // Entries read in disc order are taken as they come, with no comparison.
    FileTreeNode* existing = m_appendMode ? nullptr : LookupChild(folder, node->name);
    if (existing) {
        // A file cannot replace a folder of the same name, nor a folder a file.
        if (existing->IsFolder() != isFolder) {
            FreeNode(node);
            return fs::kErrFileFolderClash;
        }
        if (isFolder) {
            // Adding a folder twice merges: later adds go into the existing one.
            FreeNode(node);
            m_current = existing;
            if (outNode) *outNode = existing;
            return fs::kOk;
        }
        // The callback is asked only about a file meeting a file. A return of 0 keeps the existing
        // one, which still counts as success; without a callback the new file replaces the old
        // one.
        if (m_replaceProc) {
            FileTreeReplaceQuery query{};
            GetPath(folder, query.folderPath);
            query.existing = existing;
            query.incoming = node;
            if (m_replaceProc(&query, m_replaceUser) == 0) {
                FreeNode(node);
                if (outNode) *outNode = existing;
                return fs::kOk;
            }
        }
        // The old file leaves both maps before the new one is linked, which frees its long-name
        // key and lets MakeShortName give out its short name again. It has no children, so
        // FreeNode is enough.
        UnlinkShort(folder, existing);
        UnlinkLong(folder, existing);
        if (m_lastAppended == existing) m_lastAppended = node;
        Count(existing, -1);
        FreeNode(existing);
    }

    if (m_appendMode) {
        // Entries read in disc order: linked at the end without comparison and without a
        // short name.
        Index(folder).byLong.emplace(fs::UpperSbcs(node->name), node);
        node->parent = folder;
        FileTreeNode** link = &folder->firstChild;
        // Remembering the last appended node saves walking the whole list for each entry, as long
        // as entries for one folder arrive together. After a change of folder the list is walked
        // once to its end.
        if (m_lastAppended && m_lastAppended->parent == folder) link = &m_lastAppended->next;
        else
            while (*link) link = &(*link)->next;
        node->next = *link;
        *link = node;
        m_lastAppended = node;
        node->shortParent = folder;
    } else {
        LinkLong(folder, node);
        // The order matters: LinkShort uses the name made here as its key, and making it after
        // LinkShort would index the node under the wrong one.
        MakeShortName(folder, node);
        LinkShort(folder, node);
    }
    Count(node, +1);
    // An entry added beneath a marked folder takes on the mark. This needs node->parent, so it
    // comes after linking.
    if (HasMarkedAncestor(node)) node->attributes |= kAttrMarked;
    if (isFolder) m_current = node;
    if (outNode) *outNode = node;
    return fs::kOk;
}

int CFileTree::AddFromFindData(const char* sourcePath, const WIN32_FIND_DATAA* findData,
                               DWORD kind) {
    if (!findData) return fs::kErrNotFound;
    FileTreeNode entry{};
    entry.tag = kFileTreeNodeTag;
    entry.kind = kind;
    entry.attributes = findData->dwFileAttributes;
    // Find data holds times in UTC, while the tree keeps local time, as the constructor does for
    // the root.
    FileTimeToLocalFileTime(&findData->ftLastWriteTime, &entry.lastWrite);
    entry.sizeLow = findData->nFileSizeLow;
    entry.sizeHigh = findData->nFileSizeHigh;
    // The casts are sound because AddEntry copies both strings and does not write through these
    // pointers.
    entry.name = const_cast<char*>(findData->cFileName);
    entry.sourcePath = const_cast<char*>(sourcePath ? sourcePath : "");
    return AddEntry(nullptr, &entry, 1);
}

// ---- removing and moving ------------------------------------------------------------

void CFileTree::RemoveNode(FileTreeNode* node) {
    FileTreeNode* folder = node->parent;
    UnlinkShort(folder, node);
    UnlinkLong(folder, node);
    FreeSubtree(node);
    m_current = &m_root;
}

// A null path empties the whole tree, whereas an empty string simply finds nothing.
int CFileTree::Remove(const char* path) {
    if (!path) return RemoveChild(nullptr, nullptr, 4);
    FileTreeNode* node = FindEntry(path);
    if (!node) return fs::kErrNotFound;
    RemoveNode(node);
    return fs::kOk;
}

int CFileTree::RemoveChild(const char* folderPath, const char* name, int mode) {
    // Mode 4 clears everything below the root. The children are not unlinked one by one, since the
    // list heads and the index are dropped straight afterwards; the root itself stays usable.
    if (mode == 4) {
        FileTreeNode* child = m_root.firstChild;
        while (child) {
            FileTreeNode* next = child->next;
            FreeSubtree(child);
            child = next;
        }
        m_root.firstChild = m_root.shortFirstChild = nullptr;
        delete m_root.index;
        m_root.index = nullptr;
        m_current = &m_root;
        m_lastAppended = nullptr;
        return fs::kOk;
    }
    int result;
    FileTreeNode* folder = mode == 0   ? &m_root
                           : mode == 1 ? m_current
                           : mode == 3 ? (m_current->parent ? m_current->parent : &m_root)
                                       : WalkPath(&m_root, folderPath, false, &result);
    if (!folder) return fs::kErrNotFound;
    FileTreeNode* node = LookupChild(folder, name);
    if (!node) return fs::kErrNotFound;
    RemoveNode(node);
    return fs::kOk;
}

// Copies source and everything below it into destination by ordinary adds, so folders of the same
// name merge and files go through the replace callback. The first error stops it and leaves what
// was already copied.
int CFileTree::CopyInto(FileTreeNode* destination, FileTreeNode* source) {
    // Set on each call because adding the previous folder moved the current folder into it.
    m_current = destination;
    FileTreeNode* added = nullptr;
    int rc = AddEntry(nullptr, source, 1, &added);
    if (rc != fs::kOk) return rc;
    if (source->IsFolder() && added) {
        for (FileTreeNode* child = source->firstChild; child; child = child->next) {
            rc = CopyInto(added, child);
            if (rc != fs::kOk) return rc;
        }
    }
    return fs::kOk;
}

int CFileTree::Move(const char* destinationFolder, const char* sourcePath) {
    FileTreeNode* source = FindEntry(sourcePath);
    if (!source) return fs::kErrNotFound;
    FileTreeNode* destination = FindFolder(destinationFolder);
    if (!destination) return fs::kErrNotFound;
    // Copying into the entry's own folder would meet the source itself as the existing entry, and
    // copying into its own subtree would add to the folders still being read.
    if (destination == source || destination == source->parent ||
        (source->IsFolder() && IsInSubtree(source->firstChild, destination)))
        return fs::kErrMoveIntoItself;
    // Every entry of the copy must fit the path limit where it lands; checked before
    // copying, since a copy refused half-way would leave part of it in the destination
    // and the whole of it at the source.
    int deepest = 0;
    GetMaxPathLength(sourcePath, &deepest);
    // What remains is the longest path measured from the moved entry's own name. Moving "A\B",
    // whose longest path is "A\B\x.txt" (9), gives 9 - 1 - 1 = 7 for "B\x.txt"; under "DOC" that
    // makes 3 + 1 + 7 = 11.
    int below = deepest - GetPathLength(source->parent);
    if (source->parent != &m_root) --below;  // the separator after the old folder
    if (GetPathLength(destination) + (destination == &m_root ? 0 : 1) + below > kMaxTreePath)
        return fs::kErrPathTooLong;
    int rc = CopyInto(destination, source);
    if (rc != fs::kOk) return rc;
    RemoveNode(source);
    return fs::kOk;
}

// ---- queries ------------------------------------------------------------------------

FileTreeNode* CFileTree::GetFirstChild(const char* path, int mode) {
    FileTreeNode* folder = nullptr;
    switch (mode) {
    case 0: m_current = &m_root; folder = &m_root; break;
    case 1: folder = m_current; break;
    case 2:
        if (ChangeFolder(path, 2) != fs::kOk) return nullptr;
        folder = m_current;
        break;
    case 3: folder = m_current->parent ? m_current->parent : &m_root; break;
    default: return nullptr;
    }
    return folder->firstChild;
}

FileTreeNode* CFileTree::GetNextSibling(FileTreeNode* node) { return node ? node->next : nullptr; }

// A missing folder and an empty one give the same result. outEntry receives a plain structure copy
// whose strings and extra data still belong to the tree: they must not be freed, and they stop
// being valid once the entry is removed or changed by SetEntry.
int CFileTree::FindFirst(const char* folderPath, FileTreeNode* outEntry, FileTreeNode** outNode) {
    FileTreeNode* folder = FindFolder(folderPath);
    FileTreeNode* first = folder ? folder->firstChild : nullptr;
    if (outNode) *outNode = first;
    if (!first) return fs::kErrNoMoreEntries;
    if (outEntry) *outEntry = *first;
    return fs::kOk;
}

// Steps *node along the sibling list; at the end it stays on the last entry.
int CFileTree::FindNext(FileTreeNode* outEntry, FileTreeNode** node) {
    if (!node || !*node || !(*node)->next) return fs::kErrNoMoreEntries;
    *node = (*node)->next;
    if (outEntry) *outEntry = **node;
    return fs::kOk;
}

// Numbers entries from 1, each folder before its contents: folder A holding a.txt, followed by
// b.txt, gives A = 1, a.txt = 2, b.txt = 3. The root's children have depth 1. Later adds keep the
// number in their entry until this runs again.
int CFileTree::Renumber() {
    DWORD number = 0;
    struct Walker {
        static void Run(FileTreeNode* first, WORD depth, DWORD& number) {
            for (FileTreeNode* n = first; n; n = n->next) {
                n->number = ++number;
                n->depth = depth;
                if (n->IsFolder()) Run(n->firstChild, static_cast<WORD>(depth + 1), number);
            }
        }
    };
    m_root.depth = 0;
    m_root.number = 0;
    Walker::Run(m_root.firstChild, 1, number);
    return fs::kOk;
}

int CFileTree::GetEntry(const char* path, FileTreeNode* outEntry) {
    FileTreeNode* node = FindEntry(path);
    if (!node) return fs::kErrNotFound;
    if (outEntry) *outEntry = *node;
    return fs::kOk;
}

FileTreeNode* CFileTree::FindChild(const char* folderPath, const char* name, int mode) {
    FileTreeNode* first = GetFirstChild(folderPath, mode);
    // The folder is taken from its first child, so no second path walk is needed.
    if (!first) return nullptr;
    return LookupChild(first->parent, name);
}

// Overwrites an entry's data and renames it within its folder. The new strings and data are
// allocated before the node is touched, so running out of memory changes nothing. It also lets the
// caller pass back a copy from GetEntry, whose pointers are the node's own and are freed further
// down.
int CFileTree::SetEntry(const char* path, const FileTreeNode* entry) {
    FileTreeNode* node = FindEntry(path);
    if (!node || !entry || !entry->name || !*entry->name) return fs::kErrNotFound;
    FileTreeNode* folder = node->parent;
    // Taking a sibling's name would put two entries of one name in the folder, which its
    // name index cannot hold: the second could no longer be found, moved or removed.
    FileTreeNode* clash = LookupChild(folder, entry->name);
    // Finding the node itself is allowed, so that a name can change in case only.
    if (clash && clash != node) return fs::kErrFileFolderClash;
    char* name = DupText(entry->name);
    char* source = DupText(entry->sourcePath);
    BYTE* extra = nullptr;
    if (entry->extra && entry->extraLength) {
        extra = static_cast<BYTE*>(std::malloc(entry->extraLength));
        if (extra) std::memcpy(extra, entry->extra, entry->extraLength);
    }
    if (!name || !source || (entry->extraLength && entry->extra && !extra)) {
        std::free(name);
        std::free(source);
        std::free(extra);
        return fs::kErrNoMemory;
    }
    // The map key is computed from the old name, so this must come before that name is freed.
    UnlinkLong(folder, node);
    std::free(node->name);
    std::free(node->sourcePath);
    std::free(node->extra);
    node->name = name;
    node->sourcePath = source;
    node->extra = extra;
    node->extraLength = extra ? entry->extraLength : 0;
    // Both comparisons need the old values and so come before the assignments. The flags are only
    // raised here, so an earlier change stays recorded.
    if (node->attributes != entry->attributes) node->attributesChanged = 1;
    if (CompareFileTime(&node->lastWrite, &entry->lastWrite) != 0) node->timesChanged = 1;
    // Counted out and in again: a changed kind or size would otherwise leave the counts by
    // kind (and of large files) wrong for good.
    Count(node, -1);
    node->kind = entry->kind;
    node->number = entry->number;
    node->firstBlock = entry->firstBlock;
    node->dataBlock = entry->dataBlock;
    node->attributes = entry->attributes;
    node->lastWrite = entry->lastWrite;
    node->sizeLow = entry->sizeLow;
    node->sizeHigh = entry->sizeHigh;
    std::memcpy(node->shortName, entry->shortName, sizeof(node->shortName));
    node->shortName[sizeof(node->shortName) - 1] = 0;
    Count(node, +1);
    // The short name is not rebuilt, and the node keeps its place in the short-name order.
    LinkLong(folder, node);
    return fs::kOk;
}

// Counts everything below the folder at any depth, but not the folder itself. The outputs are left
// untouched if the path is not found.
int CFileTree::CountContents(const char* folderPath, int* folders, int* files) {
    FileTreeNode* folder = FindFolder(folderPath);
    if (!folder) return fs::kErrNotFound;
    int d = 0, f = 0;
    struct Walker {
        static void Run(const FileTreeNode* first, int& d, int& f) {
            for (const FileTreeNode* n = first; n; n = n->next) {
                if (n->IsFolder()) {
                    ++d;
                    Run(n->firstChild, d, f);
                } else {
                    ++f;
                }
            }
        }
    };
    Walker::Run(folder->firstChild, d, f);
    if (folders) *folders = d;
    if (files) *files = f;
    return fs::kOk;
}

// Kinds 2 and 3 share one pair of totals, so asking for either returns their sum. For a kind above
// 3 the outputs are not written.
void CFileTree::GetCountsByKind(int* folders, int* files, DWORD kind) {
    int d, f;
    if (kind == 0) d = m_kind0Folders, f = m_kind0;
    else if (kind == 1) d = m_kind1Folders, f = m_kind1;
    else if (kind <= 3) d = m_kind23Folders, f = m_kind23;
    else return;
    if (folders) *folders = d;
    if (files) *files = f;
}

void CFileTree::GetCounts(int* folders, int* files) {
    if (folders) *folders = m_folders;
    if (files) *files = m_files;
}

FileTreeNode* CFileTree::GetRoot() { return &m_root; }
FileTreeNode* CFileTree::GetCurrentFolder() { return m_current; }
void CFileTree::SetCurrentFolder(FileTreeNode* node) { m_current = node ? node : &m_root; }

// Takes the head of a child list, not the folder: the folder that owns the list is not itself
// tested, which is why Move compares it separately.
int CFileTree::IsInSubtree(const FileTreeNode* firstChild, const FileTreeNode* node) {
    for (const FileTreeNode* n = firstChild; n; n = n->next) {
        if (n == node) return 1;
        if (n->IsFolder() && IsInSubtree(n->firstChild, node)) return 1;
    }
    return 0;
}

// Searches in tree order and returns the first match. Numbers reflect the last Renumber or
// whatever an entry was added or set with, so they need not be in order and the whole tree may be
// searched.
FileTreeNode* CFileTree::FindByNumber(DWORD number) {
    struct Walker {
        static FileTreeNode* Run(FileTreeNode* first, DWORD number) {
            for (FileTreeNode* n = first; n; n = n->next) {
                if (n->number == number) return n;
                if (n->IsFolder())
                    if (FileTreeNode* hit = Run(n->firstChild, number)) return hit;
            }
            return nullptr;
        }
    };
    return Walker::Run(m_root.firstChild, number);
}

int CFileTree::GetMaxPathLength(const char* folderPath, int* length) {
    FileTreeNode* start = FindEntry(folderPath);
    // FindEntry cannot return the root, so an empty or null path is mapped to it here.
    if (!start && (!folderPath || !*folderPath)) start = &m_root;
    if (!start) return fs::kErrNotFound;
    struct Walker {
        static void Run(const FileTreeNode* first, int base, int& best) {
            for (const FileTreeNode* n = first; n; n = n->next) {
                int len = base + (base ? 1 : 0) + static_cast<int>(std::strlen(n->name));
                best = std::max(best, len);
                if (n->IsFolder()) Run(n->firstChild, len, best);
            }
        }
    };
    int best = GetPathLength(start);
    // The first best is passed by value as the starting length and the second by reference as the
    // running maximum, so raising the maximum does not disturb the base of later siblings.
    if (start->IsFolder()) Walker::Run(start->firstChild, best, best);
    if (length) *length = best;
    return fs::kOk;
}

int CFileTree::GetNumber(const char* path, DWORD* number) {
    FileTreeNode* node = FindEntry(path);
    if (!node) return fs::kErrNotFound;
    if (number) *number = node->number;
    return fs::kOk;
}

// Counts folder levels with the root as 1; files add nothing. A tree without folders gives 1, and
// "A\B" with both being folders gives 3.
int CFileTree::GetMaxDepth() {
    struct Walker {
        static int Run(const FileTreeNode* first, int depth) {
            int best = 0;
            for (const FileTreeNode* n = first; n; n = n->next)
                if (n->IsFolder()) best = std::max({best, depth, Run(n->firstChild, depth + 1)});
            return best;
        }
    };
    return 1 + Walker::Run(m_root.firstChild, 1);
}

// Compares the upper-cased names byte by byte, the same order the long-name map keeps.
int CFileTree::CompareNames(const char* a, const char* b, int* result) {
    std::string ua = fs::UpperSbcs(a ? a : ""), ub = fs::UpperSbcs(b ? b : "");
    int c = ua.compare(ub);
    if (result) *result = c < 0 ? -1 : c > 0 ? 1 : 0;
    return fs::kOk;
}

void CFileTree::SetAppendMode(int flag) {
    m_appendMode = flag;
    // Sorted adds may have placed siblings after the remembered node, so each switch of mode
    // forgets it and the next append looks for the end of the list afresh.
    m_lastAppended = nullptr;
}

// Sets or clears the mark on the entry and everything below it, and flags each one as changed even
// if it already had that state.
int CFileTree::SetMarked(const char* path, int on) {
    FileTreeNode* node = FindEntry(path);
    if (!node) return fs::kErrNotFound;
    struct Walker {
        static void Mark(FileTreeNode* n, int on) {
            if (on) n->attributes |= kAttrMarked;
            else n->attributes &= ~kAttrMarked;
            n->attributesChanged = 1;
            for (FileTreeNode* c = n->firstChild; c; c = c->next) Mark(c, on);
        }
    };
    Walker::Mark(node, on);
    return fs::kOk;
}

// Looks at the folders above the node, leaving out both the node itself and the root.
int CFileTree::HasMarkedAncestor(const FileTreeNode* node) {
    if (!node) return 0;
    for (const FileTreeNode* p = node->parent; p && p != &m_root; p = p->parent)
        if (p->attributes & kAttrMarked) return 1;
    return 0;
}

// The answer comes from the folders above the entry; the entry's own mark plays no part, and an
// unknown path gives 0.
int CFileTree::IsMarked(const char* path) {
    FileTreeNode* node = FindEntry(path);
    return node ? HasMarkedAncestor(node) : 0;
}

// Counts marked files and folders alike, starting from the head of a child list. It goes into
// unmarked folders too, since an entry can be marked on its own.
int CFileTree::CountMarked(const FileTreeNode* firstChild) {
    int count = 0;
    for (const FileTreeNode* n = firstChild; n; n = n->next) {
        if (n->attributes & kAttrMarked) ++count;
        if (n->IsFolder()) count += CountMarked(n->firstChild);
    }
    return count;
}

void CFileTree::GetLargeFileCount(int* count) {
    if (count) *count = m_largeFiles;
}
