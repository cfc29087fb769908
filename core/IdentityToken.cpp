/*
 * Hands out tokens from one shared atomic counter, skipping reserved values.
 */
#include "core/IdentityToken.h"

#include <atomic>

namespace {

std::atomic<uint32_t> g_lastToken{0};

bool IsReserved(uint32_t token)
{
    return token == 0 || (token >= 0xFF000001u && token <= 0xFF000004u);
}

} // namespace

uint32_t NewIdentityToken()
{
    uint32_t token;
    // After 0xFF000000 the loop runs on to 0xFF000005.
    do
        token = g_lastToken.fetch_add(1, std::memory_order_relaxed) + 1;
    while (IsReserved(token));
    return token;
}
