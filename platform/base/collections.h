// MFC's collection classes: CArray, CList and CMap with their typed variants.
// A POSITION is an opaque pointer to a list node or map entry; it stays valid while its
// element is in the collection. Out-of-range indexes and null positions never touch
// memory outside the collection: reads give a default element, removals do nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

#include "platform/base/cstring.h"
#include "platform/base/types.h"

struct __POSITION {};
typedef __POSITION* POSITION;
#define BEFORE_START_POSITION ((POSITION)-1L)

// The common base of MFC's object classes.
class CObject {
public:
    virtual ~CObject() = default;

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

namespace plat {
// A per-type element handed out for an out-of-range access, reset on each use.
template <class T>
T& StrayElement() {
    static thread_local T stray{};
    stray = T{};
    return stray;
}
}  // namespace plat

template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray : public CObject {
public:
    CArray() = default;

    INT_PTR GetSize() const { return static_cast<INT_PTR>(m_data.size()); }
    INT_PTR GetCount() const { return GetSize(); }
    INT_PTR GetUpperBound() const { return GetSize() - 1; }
    BOOL IsEmpty() const { return m_data.empty(); }

    // Resizes; new elements are value-initialised (zero for plain types). growBy sets
    // how many elements each later growth reserves (-1 keeps the current setting).
    void SetSize(INT_PTR newSize, INT_PTR growBy = -1) {
        if (growBy >= 0) m_growBy = growBy;
        if (newSize < 0) newSize = 0;
        Reserve(static_cast<size_t>(newSize));
        m_data.resize(static_cast<size_t>(newSize));
    }
    void FreeExtra() { m_data.shrink_to_fit(); }
    void RemoveAll() { m_data.clear(); }

    TYPE& ElementAt(INT_PTR index) {
        if (!InRange(index)) return plat::StrayElement<TYPE>();
        return m_data[static_cast<size_t>(index)];
    }
    const TYPE& ElementAt(INT_PTR index) const {
        if (!InRange(index)) return plat::StrayElement<TYPE>();
        return m_data[static_cast<size_t>(index)];
    }
    const TYPE& GetAt(INT_PTR index) const { return ElementAt(index); }
    TYPE& GetAt(INT_PTR index) { return ElementAt(index); }
    void SetAt(INT_PTR index, ARG_TYPE value) {
        if (InRange(index)) m_data[static_cast<size_t>(index)] = value;
    }
    TYPE& operator[](INT_PTR index) { return ElementAt(index); }
    const TYPE& operator[](INT_PTR index) const { return ElementAt(index); }
    TYPE* GetData() { return m_data.empty() ? nullptr : m_data.data(); }
    const TYPE* GetData() const { return m_data.empty() ? nullptr : m_data.data(); }

    void SetAtGrow(INT_PTR index, ARG_TYPE value) {
        if (index < 0) return;
        if (static_cast<size_t>(index) >= m_data.size()) {
            TYPE copy(value);  // value may live in this array
            SetSize(index + 1);
            m_data[static_cast<size_t>(index)] = std::move(copy);
            return;
        }
        m_data[static_cast<size_t>(index)] = value;
    }
    INT_PTR Add(ARG_TYPE value) {
        TYPE copy(value);
        Reserve(m_data.size() + 1);
        m_data.push_back(std::move(copy));
        return GetSize() - 1;
    }
    INT_PTR Append(const CArray& src) {
        INT_PTR old = GetSize();
        std::vector<TYPE> copy(src.m_data);  // src may be this array
        Reserve(m_data.size() + copy.size());
        m_data.insert(m_data.end(), copy.begin(), copy.end());
        return old;
    }
    void Copy(const CArray& src) {
        if (&src != this) m_data = src.m_data;
    }
    // Inserts count copies at index; an index past the end grows the array first.
    void InsertAt(INT_PTR index, ARG_TYPE value, INT_PTR count = 1) {
        if (index < 0 || count <= 0) return;
        TYPE copy(value);
        if (static_cast<size_t>(index) > m_data.size()) SetSize(index);
        Reserve(m_data.size() + static_cast<size_t>(count));
        m_data.insert(m_data.begin() + index, static_cast<size_t>(count), copy);
    }
    void InsertAt(INT_PTR startIndex, const CArray* newArray) {
        if (!newArray || startIndex < 0 || newArray->IsEmpty()) return;
        std::vector<TYPE> copy(newArray->m_data);
        if (static_cast<size_t>(startIndex) > m_data.size()) SetSize(startIndex);
        m_data.insert(m_data.begin() + startIndex, copy.begin(), copy.end());
    }
    void RemoveAt(INT_PTR index, INT_PTR count = 1) {
        if (!InRange(index) || count <= 0) return;
        size_t n = std::min(static_cast<size_t>(count), m_data.size() - static_cast<size_t>(index));
        m_data.erase(m_data.begin() + index, m_data.begin() + index + static_cast<INT_PTR>(n));
    }

private:
    bool InRange(INT_PTR index) const { return index >= 0 && static_cast<size_t>(index) < m_data.size(); }
    void Reserve(size_t wanted) {
        if (wanted <= m_data.capacity()) return;
        size_t step = m_growBy > 0 ? static_cast<size_t>(m_growBy) : std::max<size_t>(4, m_data.size() / 2);
        m_data.reserve(std::max(wanted, m_data.size() + step));
    }

    std::vector<TYPE> m_data;
    INT_PTR m_growBy = 0;
};

class CStringArray : public CArray<CString, const CString&> {};
class CPtrArray : public CArray<void*, void*> {};
class CDWordArray : public CArray<DWORD, DWORD> {};
class CByteArray : public CArray<BYTE, BYTE> {};
class CWordArray : public CArray<WORD, WORD> {};
class CUIntArray : public CArray<UINT, UINT> {};
class CObArray : public CArray<CObject*, CObject*> {};

template <class TYPE, class ARG_TYPE = const TYPE&>
class CList : public CObject {
    struct Node {
        Node* next;
        Node* prev;
        TYPE data;
    };
    static POSITION Pos(Node* n) { return reinterpret_cast<POSITION>(n); }
    static Node* At(POSITION p) {
        return p == BEFORE_START_POSITION ? nullptr : reinterpret_cast<Node*>(p);
    }

public:
    explicit CList(INT_PTR blockSize = 10) { (void)blockSize; }
    CList(const CList&) = delete;
    CList& operator=(const CList&) = delete;
    ~CList() override { RemoveAll(); }

    INT_PTR GetCount() const { return m_count; }
    INT_PTR GetSize() const { return m_count; }
    BOOL IsEmpty() const { return m_count == 0; }

    TYPE& GetHead() { return m_head ? m_head->data : plat::StrayElement<TYPE>(); }
    const TYPE& GetHead() const { return m_head ? m_head->data : plat::StrayElement<TYPE>(); }
    TYPE& GetTail() { return m_tail ? m_tail->data : plat::StrayElement<TYPE>(); }
    const TYPE& GetTail() const { return m_tail ? m_tail->data : plat::StrayElement<TYPE>(); }

    TYPE RemoveHead() {
        if (!m_head) return TYPE{};
        TYPE value = std::move(m_head->data);
        Unlink(m_head);
        return value;
    }
    TYPE RemoveTail() {
        if (!m_tail) return TYPE{};
        TYPE value = std::move(m_tail->data);
        Unlink(m_tail);
        return value;
    }
    POSITION AddHead(ARG_TYPE value) { return InsertBefore(Pos(m_head), value); }
    POSITION AddTail(ARG_TYPE value) { return InsertAfter(Pos(m_tail), value); }
    void AddHead(const CList* other) {
        if (!other) return;
        for (Node* n = other->m_tail; n; n = n->prev) AddHead(n->data);
    }
    void AddTail(const CList* other) {
        if (!other) return;
        INT_PTR count = other->m_count;  // other may be this list
        Node* n = other->m_head;
        for (INT_PTR i = 0; i < count && n; ++i, n = n->next) AddTail(n->data);
    }
    void RemoveAll() {
        Node* n = m_head;
        while (n) {
            Node* next = n->next;
            delete n;
            n = next;
        }
        m_head = m_tail = nullptr;
        m_count = 0;
    }

    POSITION GetHeadPosition() const { return Pos(m_head); }
    POSITION GetTailPosition() const { return Pos(m_tail); }
    TYPE& GetNext(POSITION& pos) {
        Node* n = At(pos);
        if (!n) return plat::StrayElement<TYPE>();
        pos = Pos(n->next);
        return n->data;
    }
    const TYPE& GetNext(POSITION& pos) const { return const_cast<CList*>(this)->GetNext(pos); }
    TYPE& GetPrev(POSITION& pos) {
        Node* n = At(pos);
        if (!n) return plat::StrayElement<TYPE>();
        pos = Pos(n->prev);
        return n->data;
    }
    const TYPE& GetPrev(POSITION& pos) const { return const_cast<CList*>(this)->GetPrev(pos); }
    TYPE& GetAt(POSITION pos) {
        Node* n = At(pos);
        return n ? n->data : plat::StrayElement<TYPE>();
    }
    const TYPE& GetAt(POSITION pos) const { return const_cast<CList*>(this)->GetAt(pos); }
    void SetAt(POSITION pos, ARG_TYPE value) {
        if (Node* n = At(pos)) n->data = value;
    }
    void RemoveAt(POSITION pos) {
        if (Node* n = At(pos)) Unlink(n);
    }
    // A null position inserts at the head (InsertBefore) or the tail (InsertAfter).
    POSITION InsertBefore(POSITION pos, ARG_TYPE value) {
        Node* at = At(pos);
        Node* n = new Node{nullptr, nullptr, TYPE(value)};
        if (!at) at = m_head;
        if (!at) {
            m_head = m_tail = n;
        } else {
            n->next = at;
            n->prev = at->prev;
            if (at->prev)
                at->prev->next = n;
            else
                m_head = n;
            at->prev = n;
        }
        ++m_count;
        return Pos(n);
    }
    POSITION InsertAfter(POSITION pos, ARG_TYPE value) {
        Node* at = At(pos);
        Node* n = new Node{nullptr, nullptr, TYPE(value)};
        if (!at) at = m_tail;
        if (!at) {
            m_head = m_tail = n;
        } else {
            n->prev = at;
            n->next = at->next;
            if (at->next)
                at->next->prev = n;
            else
                m_tail = n;
            at->next = n;
        }
        ++m_count;
        return Pos(n);
    }
    POSITION Find(ARG_TYPE value, POSITION startAfter = nullptr) const {
        Node* n = startAfter ? At(startAfter) : m_head;
        if (startAfter && n) n = n->next;
        for (; n; n = n->next)
            if (n->data == value) return Pos(n);
        return nullptr;
    }
    POSITION FindIndex(INT_PTR index) const {
        if (index < 0 || index >= m_count) return nullptr;
        Node* n = m_head;
        while (index-- > 0) n = n->next;
        return Pos(n);
    }

private:
    void Unlink(Node* n) {
        if (n->prev)
            n->prev->next = n->next;
        else
            m_head = n->next;
        if (n->next)
            n->next->prev = n->prev;
        else
            m_tail = n->prev;
        delete n;
        --m_count;
    }

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    INT_PTR m_count = 0;
};

class CPtrList : public CList<void*, void*> {
public:
    using CList::CList;
};
class CObList : public CList<CObject*, CObject*> {
public:
    using CList::CList;
};
class CStringList : public CList<CString, const CString&> {
public:
    using CList::CList;
};

// The hash MFC maps use for a key; specialise for other key types.
template <class ARG_KEY>
inline UINT HashKey(ARG_KEY key) {
    using K = std::decay_t<ARG_KEY>;
    size_t h = std::hash<K>()(key);
    return static_cast<UINT>(h ^ (h >> 32));
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
class CMap : public CObject {
    struct Assoc {
        Assoc* next;
        UINT hash;
        KEY key;
        VALUE value;
    };
    static POSITION Pos(Assoc* a) { return reinterpret_cast<POSITION>(a); }

public:
    explicit CMap(INT_PTR blockSize = 10) { (void)blockSize; }
    CMap(const CMap&) = delete;
    CMap& operator=(const CMap&) = delete;
    ~CMap() override { RemoveAll(); }

    INT_PTR GetCount() const { return m_count; }
    INT_PTR GetSize() const { return m_count; }
    BOOL IsEmpty() const { return m_count == 0; }
    UINT GetHashTableSize() const { return static_cast<UINT>(m_buckets.size()); }
    void InitHashTable(UINT size, BOOL allocNow = TRUE) {
        (void)allocNow;
        if (size > 0) Rehash(size);
    }

    BOOL Lookup(ARG_KEY key, VALUE& value) const {
        const KEY k(key);
        Assoc* a = Find(k, Hash(k));
        if (!a) return FALSE;
        value = a->value;
        return TRUE;
    }
    VALUE& operator[](ARG_KEY key) {
        const KEY k(key);
        UINT h = Hash(k);
        if (Assoc* a = Find(k, h)) return a->value;
        return Insert(k, h)->value;
    }
    void SetAt(ARG_KEY key, ARG_VALUE value) { (*this)[key] = value; }
    BOOL RemoveKey(ARG_KEY key) {
        if (m_buckets.empty()) return FALSE;
        const KEY k(key);
        UINT h = Hash(k);
        Assoc** link = &m_buckets[h % m_buckets.size()];
        for (Assoc* a = *link; a; link = &a->next, a = a->next) {
            if (a->hash == h && a->key == k) {
                *link = a->next;
                delete a;
                --m_count;
                return TRUE;
            }
        }
        return FALSE;
    }
    void RemoveAll() {
        for (Assoc*& head : m_buckets) {
            while (head) {
                Assoc* next = head->next;
                delete head;
                head = next;
            }
        }
        m_count = 0;
    }

    POSITION GetStartPosition() const { return m_count ? Pos(FirstFrom(0)) : nullptr; }
    // Returns the entry at pos and moves pos to the next entry (null after the last).
    void GetNextAssoc(POSITION& pos, KEY& key, VALUE& value) const {
        Assoc* a = pos == BEFORE_START_POSITION ? FirstFrom(0) : reinterpret_cast<Assoc*>(pos);
        if (!a) {
            pos = nullptr;
            return;
        }
        key = a->key;
        value = a->value;
        pos = Pos(a->next ? a->next : FirstFrom(a->hash % m_buckets.size() + 1));
    }

private:
    static UINT Hash(const KEY& k) { return HashKey<const KEY&>(k); }
    Assoc* Find(const KEY& k, UINT h) const {
        if (m_buckets.empty()) return nullptr;
        for (Assoc* a = m_buckets[h % m_buckets.size()]; a; a = a->next)
            if (a->hash == h && a->key == k) return a;
        return nullptr;
    }
    Assoc* FirstFrom(size_t bucket) const {
        for (; bucket < m_buckets.size(); ++bucket)
            if (m_buckets[bucket]) return m_buckets[bucket];
        return nullptr;
    }
    Assoc* Insert(const KEY& k, UINT h) {
        if (m_buckets.empty())
            Rehash(17);
        else if (static_cast<size_t>(m_count) >= m_buckets.size() * 2)
            Rehash(static_cast<UINT>(m_buckets.size() * 4 + 1));
        Assoc*& head = m_buckets[h % m_buckets.size()];
        head = new Assoc{head, h, k, VALUE{}};
        ++m_count;
        return head;
    }
    void Rehash(UINT size) {
        std::vector<Assoc*> buckets(size, nullptr);
        for (Assoc* head : m_buckets) {
            while (head) {
                Assoc* next = head->next;
                Assoc*& slot = buckets[head->hash % size];
                head->next = slot;
                slot = head;
                head = next;
            }
        }
        m_buckets.swap(buckets);
    }

    std::vector<Assoc*> m_buckets;
    INT_PTR m_count = 0;
};

class CMapStringToPtr : public CMap<CString, const CString&, void*, void*> {
public:
    using CMap::CMap;
};
class CMapStringToString : public CMap<CString, const CString&, CString, const CString&> {
public:
    using CMap::CMap;
};
class CMapStringToOb : public CMap<CString, const CString&, CObject*, CObject*> {
public:
    using CMap::CMap;
};
class CMapPtrToPtr : public CMap<void*, void*, void*, void*> {
public:
    using CMap::CMap;
};
class CMapWordToPtr : public CMap<WORD, WORD, void*, void*> {
public:
    using CMap::CMap;
};
class CMapWordToOb : public CMap<WORD, WORD, CObject*, CObject*> {
public:
    using CMap::CMap;
};
class CMapPtrToWord : public CMap<void*, void*, WORD, WORD> {
public:
    using CMap::CMap;
};
