/*
 * Checks the rectangle type's arithmetic and comparison: negative sizes read as their standardised
 * equivalent, equality has no tolerance, and a union skips the null rectangle but not a zero-sized
 * one.
 */
#include "support/QtPrinting.h"
#include "capture/Geometry.h"

#include <QRectF>

#include <gtest/gtest.h>

#include <cmath>

using korvane::Rect;

TEST(Rect, ReadingsAreThoseOfTheStandardisedRectangle)
{
    // The negative size extends left and up from (100, 50), so x runs from 100 - 40 = 60 to 100
    // and y from 50 - 20 = 30 to 50.
    const Rect flipped(100, 50, -40, -20);
    EXPECT_EQ(flipped.minX(), 60);
    EXPECT_EQ(flipped.maxX(), 100);
    EXPECT_EQ(flipped.minY(), 30);
    EXPECT_EQ(flipped.maxY(), 50);
    EXPECT_EQ(flipped.midX(), 80);
    EXPECT_EQ(flipped.midY(), 40);
    EXPECT_EQ(flipped.width(), 40);
    EXPECT_EQ(flipped.height(), 20);
    EXPECT_EQ(flipped, Rect(60, 30, 40, 20));
    EXPECT_EQ(flipped.standardized().size.width, 40);
}

TEST(Rect, EqualityIsExact)
{
    EXPECT_NE(Rect(0, 0, 10, 10), Rect(1e-13, 0, 10, 10));
    EXPECT_TRUE(QRectF(0, 0, 10, 10) == QRectF(1e-13, 0, 10, 10)) << "the reason Rect exists";
    const double nan = std::nan("");
    // NaN is unequal to itself, so exact comparison makes even two identically built rectangles
    // differ.
    EXPECT_NE(Rect(nan, 0, 1, 1), Rect(nan, 0, 1, 1));
    EXPECT_EQ(Rect::null(), Rect::null());
    EXPECT_NE(Rect::null(), Rect(0, 0, 0, 0));
}

TEST(Rect, UnionTreatsOnlyNullAsNothing)
{
    const Rect a(10, 10, 20, 20);
    EXPECT_EQ(Rect::null().united(a), a);
    EXPECT_EQ(a.united(Rect::null()), a);
    EXPECT_TRUE(Rect::null().united(Rect::null()).isNull());
    // A zero-sized rectangle still counts (QRectF::united would ignore it).
    EXPECT_EQ(a.united(Rect(0, 0, 0, 0)), Rect(0, 0, 30, 30));
    // The flipped operand covers x 40 to 50 and y 5 to 15. Joined with 10 to 30 on both axes, that
    // gives x 10 to 50 and y 5 to 30.
    EXPECT_EQ(a.united(Rect(50, 5, -10, 10)), Rect(10, 5, 40, 25));
    EXPECT_TRUE(Rect(0, 0, 0, 5).isEmpty());
    EXPECT_TRUE(Rect::null().isEmpty());
    EXPECT_FALSE(a.isEmpty());
}
