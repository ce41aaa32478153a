// The sources an event loop serves in every wait besides the wait's own:
// a few fixed slots, each held by one source from its adding to its
// removal. On Linux a slot's number also names the source's descriptor in
// the loop's epoll set.
#ifndef KIVRO_PLATFORM_HOST_LOOP_SOURCE_SLOTS_H
#define KIVRO_PLATFORM_HOST_LOOP_SOURCE_SLOTS_H

namespace host {

// What a run says when a source finds every slot taken.
const char kNoSlotForASource[] = "kivro: the event loop has no slot left for another line's source";

template <typename Source, int N>
struct SourceSlots {
    Source* at[N] = {};

    // The slot `source` holds, a free one taken if it holds none yet; -1
    // when every slot is taken.
    int add(Source* source) {
        int free = -1;
        for (int slot = 0; slot < N; ++slot) {
            if (at[slot] == source) return slot;
            if (at[slot] == nullptr && free < 0) free = slot;
        }
        if (free >= 0) at[free] = source;
        return free;
    }

    // The slot `source` held, free now; -1 when it held none.
    int remove(Source* source) {
        for (int slot = 0; slot < N; ++slot) {
            if (at[slot] != source) continue;
            at[slot] = nullptr;
            return slot;
        }
        return -1;
    }
};

}  // namespace host

#endif
