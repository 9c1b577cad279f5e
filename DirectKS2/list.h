#pragma once
// The kernel-streaming layer's lists: doubly linked lists of pointers that keep their insertion
// order. They own nothing; the classes delete what their lists point to themselves.

#include <new>

template <class T>
class CKsList {
public:
    struct Node {
        T* pData;
        Node* pPrev;
        Node* pNext;
    };

    CKsList() = default;
    ~CKsList() { RemoveAll(); }
    CKsList(const CKsList&) = delete;
    CKsList& operator=(const CKsList&) = delete;

    // Appends at the tail; false when the entry cannot be allocated.
    bool AddTail(T* p) {
        Node* n = new (std::nothrow) Node{p, m_pTail, nullptr};
        if (!n) return false;
        (m_pTail ? m_pTail->pNext : m_pHead) = n;
        m_pTail = n;
        ++m_nCount;
        return true;
    }
    // Removes the first entry holding p; false when there is none.
    bool Remove(T* p) {
        for (Node* n = m_pHead; n; n = n->pNext) {
            if (n->pData != p) continue;
            (n->pPrev ? n->pPrev->pNext : m_pHead) = n->pNext;
            (n->pNext ? n->pNext->pPrev : m_pTail) = n->pPrev;
            delete n;
            --m_nCount;
            return true;
        }
        return false;
    }
    void RemoveAll() {
        while (m_pHead) {
            Node* next = m_pHead->pNext;
            delete m_pHead;
            m_pHead = next;
        }
        m_pTail = nullptr;
        m_nCount = 0;
    }

    bool IsEmpty() const { return m_nCount == 0; }
    int Count() const { return m_nCount; }
    Node* Head() const { return m_pHead; }
    T* First() const { return m_pHead ? m_pHead->pData : nullptr; }

private:
    Node* m_pHead = nullptr;
    Node* m_pTail = nullptr;
    int m_nCount = 0;
};
