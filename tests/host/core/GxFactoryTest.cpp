/*
 * Exercises run-time type records and the factory that creates objects from them. Each class
 * carries a static record linked to its parent's, which isA follows upwards; the factory creates
 * by record or by identifier once addType has accepted the type. Creation and cloning report
 * failure as a null pointer, and the platform's accounting shows whether memory was given back.
 * The last test covers the identifier's text and byte forms.
 */
#include "host/core/GxFactory.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "host/core/GxBase.h"
#include "host/core/GxSharedPtr.h"
#include "host/core/PlatformTestScope.h"

namespace {

class TestAnimal : public GxBase {
  GX_DECLARE_TYPE(TestAnimal)
 public:
  TestAnimal() = default;
  TestAnimal(const TestAnimal&) = default;
  int _iLegs = 4;
};
GX_DEFINE_TYPE(TestAnimal, GxBase)

class TestDog : public TestAnimal {
  GX_DECLARE_TYPE(TestDog)
 public:
  TestDog() = default;
  TestDog(const TestDog&) = default;
};
GX_DEFINE_TYPE(TestDog, TestAnimal)

// A class whose constructor always throws.
class TestBroken : public GxBase {
  GX_DECLARE_TYPE(TestBroken)
 public:
  TestBroken() { throw std::runtime_error("broken"); }
  TestBroken(const TestBroken&) = default;
};
GX_DEFINE_TYPE(TestBroken, GxBase)

const GxTypeId kDogId = GxTypeId::fromString("{5E1F0C2A-9B3D-4C6E-8F71-0A2B3C4D5E6F}");

// Gives TestDog an identifier for the length of one test. The record is static, so a registration
// left behind would reach the next test.
class GxFactoryTest : public PlatformTestScope {
 protected:
  void SetUp() override {
    PlatformTestScope::SetUp();
    TestDog::s_gxType.id = kDogId;
  }
  void TearDown() override {
    // Removal comes first, while the record still has the identifier it was registered under.
    GxFactory::removeType(TestDog::s_gxType);
    TestDog::s_gxType.id = GxTypeId{};
    PlatformTestScope::TearDown();
  }
};

TEST_F(GxFactoryTest, IsAWalksTheParents) {
  EXPECT_TRUE(TestDog::classTypeID().isA(TestAnimal::classTypeID()));
  EXPECT_TRUE(TestDog::classTypeID().isA(GxBase::classTypeID()));
  EXPECT_TRUE(TestDog::classTypeID().isA(TestDog::classTypeID()));
  EXPECT_FALSE(TestAnimal::classTypeID().isA(TestDog::classTypeID()));
  EXPECT_FALSE(TestDog::classTypeID().isA(TestBroken::classTypeID()));

  Gx::SharedPtr<TestAnimal> dog(new TestDog);
  EXPECT_EQ(&dog->type(), &TestDog::s_gxType) << "type() answers the dynamic type";
  EXPECT_TRUE(dog->isA(TestAnimal::classTypeID()));
  EXPECT_STREQ(dog->type().className(), "TestDog");
  EXPECT_EQ(dog->type().instanceSize, sizeof(TestDog));
}

TEST_F(GxFactoryTest, AddedTypesAreCreatableAndRemovedOnesNoLonger) {
  EXPECT_EQ(GxFactory::create(TestDog::s_gxType), nullptr) << "not registered yet";
  ASSERT_TRUE(GxFactory::addType(TestDog::s_gxType));
  EXPECT_TRUE(GxFactory::addType(TestDog::s_gxType)) << "the same record again is fine";
  EXPECT_EQ(GxFactory::findType(kDogId), &TestDog::s_gxType);

  // Both objects exist before the loop starts; each begins with a count of 0, and hold deletes it
  // at the end of its turn.
  for (GxBase* made : {GxFactory::create(TestDog::s_gxType), GxFactory::create(kDogId)}) {
    ASSERT_NE(made, nullptr);
    Gx::SharedPtr<GxBase> hold(made);
    EXPECT_EQ(&made->type(), &TestDog::s_gxType);
    EXPECT_EQ(static_cast<TestDog*>(made)->_iLegs, 4);
  }

  // Another record with the same identifier is refused.
  GxType impostor("Impostor", &GxBase::s_gxType, sizeof(TestAnimal), &TestAnimal::createInstance,
                  kDogId);
  EXPECT_FALSE(GxFactory::addType(impostor));
  // Removal is refused too: a matching identifier is not enough, it must be the registered record
  // itself.
  EXPECT_FALSE(GxFactory::removeType(impostor));
  EXPECT_EQ(GxFactory::findType(kDogId), &TestDog::s_gxType);
  EXPECT_FALSE(GxFactory::addType(TestAnimal::s_gxType)) << "a null identifier is refused";

  ASSERT_TRUE(GxFactory::removeType(TestDog::s_gxType));
  EXPECT_FALSE(GxFactory::removeType(TestDog::s_gxType));
  EXPECT_FALSE(GxFactory::isRegistered(TestDog::s_gxType));
  EXPECT_EQ(GxFactory::create(TestDog::s_gxType), nullptr);
  EXPECT_EQ(GxFactory::create(kDogId), nullptr);
  EXPECT_EQ(accountedSinceStart(), 0);
}

TEST_F(GxFactoryTest, CreationAndCloningThroughTheTypePattern) {
  GxBase* made = TestBroken::createInstance();
  EXPECT_EQ(made, nullptr) << "a throwing constructor gives no object";
  EXPECT_EQ(accountedSinceStart(), 0) << "and gives its memory back";

  Gx::SharedPtr<TestAnimal> dog(new TestDog);
  dog->_iLegs = 3;
  // A non-null start value shows that _clone writes the pointer.
  GxBase* copy = reinterpret_cast<GxBase*>(1);
  EXPECT_TRUE(dog->_clone(copy));
  ASSERT_NE(copy, nullptr);
  Gx::SharedPtr<GxBase> holdCopy(copy);
  EXPECT_EQ(&copy->type(), &TestDog::s_gxType);
  EXPECT_EQ(static_cast<TestDog*>(copy)->_iLegs, 3);
  EXPECT_EQ(copy->refCount(), 1) << "a copy has a count of its own";

  // With no memory allowed, _clone still returns true, so callers have to test the pointer, not
  // the result.
  allowOnly(0);
  GxBase* refused = reinterpret_cast<GxBase*>(1);
  EXPECT_TRUE(dog->_clone(refused)) << "failure shows as a null result";
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(TestDog::createInstance(), nullptr);
}

TEST(GxTypeId, ParsesGuidTextIntoGuidByteOrder) {
  const GxTypeId id = GxTypeId::fromString("{437C33D9-CE98-425E-94CD-85162CD682E8}");
  // The first three groups are stored as little-endian numbers and the last eight bytes in text
  // order. So w[1] joins CE98 as its low half with 425E as its high half, and w[2] reads the bytes
  // 94 CD 85 16 as 0x1685CD94.
  EXPECT_EQ(id.w[0], 0x437C33D9u);
  EXPECT_EQ(id.w[1], 0x425ECE98u);
  EXPECT_EQ(id.w[2], 0x1685CD94u);
  EXPECT_EQ(id.w[3], 0xE882D62Cu);
  // Braces and letter case do not matter.
  EXPECT_EQ(GxTypeId::fromString("437c33d9-ce98-425e-94cd-85162cd682e8"), id);
  std::uint8_t b[16];
  id.toBytes(b);
  EXPECT_EQ(b[0], 0xD9);
  EXPECT_EQ(b[4], 0x98);
  EXPECT_EQ(b[8], 0x94);
  EXPECT_EQ(b[15], 0xE8);
  // One digit short, no hyphens, a G among the hex digits, an underscore for a hyphen: each gives
  // the null identifier.
  for (const char* bad :
       {"", "{437C33D9-CE98-425E-94CD-85162CD682E}", "437C33D9CE98425E94CD85162CD682E8",
        "{437C33D9-CE98-425E-94CD-85162CD682EG}", "{437C33D9_CE98-425E-94CD-85162CD682E8}"})
    EXPECT_TRUE(GxTypeId::fromString(bad).isNull()) << bad;
  EXPECT_TRUE(GxTypeId::fromString(nullptr).isNull());
}

}  // namespace
