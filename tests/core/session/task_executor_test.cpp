#include <typeinfo>

#include <gtest/gtest.h>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include "core/session/scan_session.hpp"

namespace korvo {
namespace {

// A scan runs on a strand; the tasks it starts must not queue behind it, but get strands of their
// own on the same pool.
TEST(TaskExecutor, GivesEachTaskANewStrandOnThePoolBeneathTheScansStrand) {
    asio::io_context context;
    const asio::any_io_executor pool = context.get_executor();
    // The two shapes a scan's executor has: a strand of the pool as the commands make it, and as
    // task_strand makes it.
    const asio::any_io_executor scan_strands[] = {asio::make_strand(pool), asio::make_strand(context)};
    for (const auto& scan : scan_strands) {
        const asio::any_io_executor task = task_executor(scan);
        ASSERT_EQ(task.target_type(), typeid(asio::strand<asio::io_context::executor_type>));
        const auto* strand = task.target<asio::strand<asio::io_context::executor_type>>();
        EXPECT_EQ(strand->get_inner_executor(), context.get_executor());
        EXPECT_NE(task, task_executor(scan)) << "two tasks share a strand";
    }
    const asio::any_io_executor from_pool = task_executor(pool);
    ASSERT_EQ(from_pool.target_type(), typeid(asio::strand<asio::io_context::executor_type>));
    EXPECT_EQ(from_pool.target<asio::strand<asio::io_context::executor_type>>()->get_inner_executor(),
              context.get_executor());
}

}  // namespace
}  // namespace korvo
