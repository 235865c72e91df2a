// Finding the io_context beneath the executors the program makes.

#include <gtest/gtest.h>
#include <asio/any_io_executor.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <asio/system_executor.hpp>

#include "base/runtime/runtime.hpp"

namespace korvo {
namespace {

TEST(PoolExecutor, FoundBeneathStrandsAndNotElsewhere) {
    asio::io_context context;
    const auto pool = context.get_executor();
    const asio::any_io_executor erased = pool;
    // Stored as any_io_executor, each executor hides its concrete type, so pool_executor has to
    // look through that erasure, and in the third case through another one inside the strand.
    const asio::any_io_executor cases[] = {
        pool,
        asio::make_strand(pool),
        asio::make_strand(erased),
    };
    for (const auto& executor : cases) {
        const auto found = pool_executor(executor);
        ASSERT_TRUE(found.has_value());
        // Equal addresses show that this very context was found.
        EXPECT_EQ(&found->context(), &context);
    }
    EXPECT_FALSE(pool_executor(asio::system_executor()).has_value());
}

}  // namespace
}  // namespace korvo
