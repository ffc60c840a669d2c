#include "theme/FrameClock.h"

#include <gtest/gtest.h>

#include <memory>

using namespace korvane;

// A picture that moves wakes only itself: the still one beside it gets no frame to redraw in.
TEST(FrameClock, FramesGoOnlyToTheOwnersThatAskForThem)
{
    ManualFrameClock clock;
    QObject moving, still;
    int movingFrames = 0, stillFrames = 0;
    clock.onFrame(&moving, [&] { ++movingFrames; });
    clock.onFrame(&still, [&] { ++stillFrames; });
    clock.requestFrames(&moving, true);
    clock.run(1);
    EXPECT_EQ(movingFrames, 60);
    EXPECT_EQ(stillFrames, 0);
    EXPECT_EQ(clock.framesDelivered(&moving), 60);
    EXPECT_EQ(clock.framesDelivered(&still), 0);

    clock.requestFrames(&moving, false);
    clock.run(1);
    EXPECT_EQ(movingFrames, 60);
    EXPECT_FALSE(clock.isRunning());
}

// A view's frames end with the subscription it holds, whether it wanted every frame or one still to
// come, while the view itself stays: nothing wakes it afterwards and the clock stops.
TEST(FrameClock, FramesEndWithTheSubscriptionThatAskedForThem)
{
    for (const bool everyFrame : {true, false}) {
        SCOPED_TRACE(everyFrame ? "every frame" : "one frame");
        const auto clock = std::make_shared<ManualFrameClock>();
        QObject owner;
        int frames = 0;
        {
            FrameSubscription subscription(clock, &owner);
            subscription.onFrame([&] { ++frames; });
            if (everyFrame) {
                subscription.requestFrames(true);
                clock->run(0.5);
                EXPECT_EQ(frames, 30);
            }
            subscription.requestFrame(clock->now() + 1);
            EXPECT_TRUE(subscription.wantsFrames());
        }
        const int before = frames;
        EXPECT_FALSE(clock->wantsFrames(&owner));
        EXPECT_FALSE(clock->isRunning());
        EXPECT_EQ(clock->nextDueFrame(), std::nullopt);
        clock->run(2);
        EXPECT_EQ(frames, before);
    }
}

// A slow picture asks for the one frame it needs next; the clock keeps no pace for it.
TEST(FrameClock, ASingleFrameComesOnceItsTimeHasCome)
{
    ManualFrameClock clock;
    QObject owner;
    std::vector<double> frames;
    clock.onFrame(&owner, [&] { frames.push_back(clock.now()); });
    clock.requestFrame(&owner, 0.5);
    EXPECT_FALSE(clock.isRunning());
    EXPECT_TRUE(clock.wantsFrames(&owner));
    ASSERT_EQ(clock.nextDueFrame(), 0.5);
    clock.run(2);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_NEAR(frames[0], 0.5, 1.0 / 60);
    EXPECT_FALSE(clock.wantsFrames(&owner));
    EXPECT_FALSE(clock.nextDueFrame());

    // Asking again replaces the earlier request, and stopping drops it.
    clock.requestFrame(&owner, 3);
    clock.requestFrame(&owner, 2.5);
    clock.run(0.6);
    EXPECT_EQ(frames.size(), 2u);
    clock.requestFrame(&owner, 3);
    clock.requestFrames(&owner, false);
    clock.run(2);
    EXPECT_EQ(frames.size(), 2u);
}

// An owner can stop frames, or end, from inside a frame; a destroyed owner is forgotten.
TEST(FrameClock, OwnersMayStopOrEndInsideTheirFrame)
{
    ManualFrameClock clock;
    auto first = std::make_unique<QObject>();
    QObject second;
    int secondFrames = 0;
    clock.onFrame(first.get(), [&] { first.reset(); });
    clock.onFrame(&second, [&] {
        ++secondFrames;
        clock.requestFrames(&second, false);
    });
    clock.requestFrames(first.get(), true);
    clock.requestFrames(&second, true);
    clock.run(0.5);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(secondFrames, 1);
    EXPECT_FALSE(clock.isRunning());
}
