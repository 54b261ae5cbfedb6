#pragma once

#include "au/AudioUnitHost.h"

#include <new>

// Lock-free hand-over from any thread to one consumer thread: producers push nodes on a pending
// stack with compare-and-swap; the consumer takes the whole stack at once. Nodes are recycled
// through a free stack and freed only with the list.
template <typename T>
class TThreadSafeList
{
public:
    enum EventType : UInt32 { kAdd = 0, kRemove = 1 };

    struct Node
    {
        Node* mNext;
        EventType mEventType;
        T mObject;
    };

    TThreadSafeList() = default;
    ~TThreadSafeList()
    {
        freeChain (mActive);
        freeChain (mPending);
        freeChain (mFree);
    }
    TThreadSafeList (const TThreadSafeList&) = delete;
    TThreadSafeList& operator= (const TThreadSafeList&) = delete;

    // A node from the free stack, or a new one (std::bad_alloc on failure).
    Node* AllocNode()
    {
        Node* chain = exchangeAll (mFree);
        if (chain == nullptr)
            return new Node {};

        if (chain->mNext != nullptr)
            pushChain (mFree, chain->mNext);
        chain->mNext = nullptr;
        return chain;
    }

    // Puts `count` spare nodes on the free stack.
    void Reserve (int count)
    {
        for (int i = 0; i < count; ++i)
            FreeNode (new Node {});
    }

    void FreeNode (Node* node) noexcept { node->mNext = nullptr; pushChain (mFree, node); }

    void PostEvent (EventType type, const T& object)
    {
        Node* node = AllocNode();
        node->mEventType = type;
        node->mObject = object;
        node->mNext = nullptr;
        pushChain (mPending, node);
    }

    // Consumer: the posted nodes in the order they were posted; the caller frees each.
    Node* TakePending() noexcept
    {
        Node* reversed = nullptr;
        for (Node* node = exchangeAll (mPending); node != nullptr;)
        {
            Node* next = node->mNext;
            node->mNext = reversed;
            reversed = node;
            node = next;
        }
        return reversed;
    }

    // Consumer: applies posted add and remove events to the active list.
    void Update() noexcept
    {
        for (Node* event = TakePending(); event != nullptr;)
        {
            Node* next = event->mNext;
            Node** link = &mActive;
            while (*link != nullptr && ! ((*link)->mObject == event->mObject))
                link = &(*link)->mNext;

            if (event->mEventType == kAdd && *link == nullptr)
            {
                event->mNext = nullptr;
                *link = event;
            }
            else
            {
                if (event->mEventType == kRemove && *link != nullptr)
                {
                    Node* removed = *link;
                    *link = removed->mNext;
                    FreeNode (removed);
                }
                FreeNode (event);
            }
            event = next;
        }
    }

    Node* Active() const noexcept { return mActive; }

private:
    Node* mActive = nullptr;
    Node* volatile mPending = nullptr;
    Node* volatile mFree = nullptr;

    static Node* exchangeAll (Node* volatile& head) noexcept
    {
        Node* chain;
        do
            chain = __atomic_load_n (&head, __ATOMIC_ACQUIRE);
        while (! au_host::OSAtomicCompareAndSwapPtrBarrier (chain, nullptr, (void* volatile*) &head));
        return chain;
    }

    static void pushChain (Node* volatile& head, Node* chain) noexcept
    {
        Node* last = chain;
        while (last->mNext != nullptr)
            last = last->mNext;

        Node* old;
        do
        {
            old = __atomic_load_n (&head, __ATOMIC_ACQUIRE);
            last->mNext = old;
        } while (! au_host::OSAtomicCompareAndSwapPtrBarrier (old, chain, (void* volatile*) &head));
    }

    static void freeChain (Node* chain) noexcept
    {
        while (chain != nullptr)
        {
            Node* next = chain->mNext;
            delete chain;
            chain = next;
        }
    }
};
