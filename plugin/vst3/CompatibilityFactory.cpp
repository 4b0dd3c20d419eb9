// SPDX-License-Identifier: GPL-3.0-or-later
// The module's factory entry point. The framework builds the factory with the
// component and controller classes; this layer wraps it, appends the
// compatibility class, which declares that the plug-in replaces no older
// classes, and has all three classes report the same SDK version. Every
// component it makes is the framework's behind a StateCheckingComponent, so
// no host state reaches the framework unchecked. The framework's own entry
// point is renamed at compile time in its translation unit (see
// plugin/CMakeLists.txt), so this one is exported.

#undef GetPluginFactory

#include "../FrameworkDifferences.h"
#include "../PluginIdentity.h"
#include "../PluginProcessor.h"
#include "FrameworkClassIds.h"
#include "IPluginCompatibility.h"
#include "RefCounted.h"
#include "StateCheckingComponent.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <cstring>
#include <type_traits>

using namespace Steinberg;

extern "C" IPluginFactory* PLUGIN_API juceGetPluginFactory();

#if ! NIGHTWELL_SDK_HAS_PLUGIN_COMPATIBILITY
namespace Steinberg
{
DEF_CLASS_IID (IPluginCompatibility)
}
#endif

namespace
{
using nightwell::vst3::manufacturerWord;
using nightwell::vst3::pluginWord;
using nightwell::vst3::RefCounted;
using nightwell::vst3::StateCheckingComponent;

const TUID compatibilityClassId = INLINE_UID (0xABCDEF01, 0xC0DEF00D, manufacturerWord, pluginWord);

bool sameId (const TUID a, const TUID b)
{
    // A TUID is 16 raw bytes that may contain zeros and has no terminator, so a string comparison
    // would not do.
    return std::memcmp (a, b, sizeof (TUID)) == 0;
}

void copyString (char8* destination, size_t capacity, const char* source)
{
    // strncpy writes no terminator when the source fills the space, so the last element is set by
    // hand. Capacity must be at least 1.
    std::strncpy (destination, source, capacity - 1);
    destination[capacity - 1] = 0;
}

void copyString (char16* destination, size_t capacity, const char* source)
{
    size_t i = 0;
    // Stops one short of capacity to leave room for the terminator: with capacity 4, "abcdef"
    // becomes "abc". Each byte is widened as it stands, without decoding UTF-8, so the source
    // should be plain ASCII.
    for (; i + 1 < capacity && source[i] != 0; ++i)
        destination[i] = static_cast<char16> (static_cast<unsigned char> (source[i]));
    destination[i] = 0;
}

/** Every class reports the same SDK version, whichever SDK copy the framework
    built its own classes with (see FrameworkDifferences.h). */
template <typename Info>
void stampSdkVersion (Info& info)
{
    if constexpr (! std::is_same_v<Info, PClassInfo>)
        copyString (info.sdkVersion, PClassInfo2::kVersionSize, NIGHTWELL_VST3_SDK_VERSION_STRING);
}

template <typename Info>
void fillCompatibilityClassInfo (Info& info)
{
    info = Info();
    std::memcpy (info.cid, compatibilityClassId, sizeof (TUID));
    info.cardinality = PClassInfo::kManyInstances;
    copyString (info.category, PClassInfo::kCategorySize, kPluginCompatibilityClass);
    copyString (info.name, PClassInfo::kNameSize, nightwell::identity::pluginName);

    if constexpr (! std::is_same_v<Info, PClassInfo>)
    {
        info.classFlags = 0;
        copyString (info.subCategories, PClassInfo2::kSubCategoriesSize, "");
        copyString (info.vendor, PClassInfo2::kVendorSize, nightwell::identity::companyName);
        copyString (info.version, PClassInfo2::kVersionSize, nightwell::identity::versionString);
        stampSdkVersion (info);
    }
}

/** The object behind the compatibility class. The JSON lists, for each class,
    the older classes it replaces; an entry must name at least one (hosts and
    the SDK's own parser refuse an entry with an empty "Old" list), so a plug-in
    that replaces nothing answers an empty list. */
class PluginCompatibility final : public IPluginCompatibility, private RefCounted
{
public:
    tresult PLUGIN_API getCompatibilityJSON (IBStream* stream) override
    {
        if (stream == nullptr)
            return kInvalidArgument;

        static constexpr char json[] = "[]";
        // Leaves out the terminating zero, so two bytes are written for "[]".
        constexpr auto size = static_cast<int32> (sizeof (json) - 1);
        int32 written = 0;

        // A short write counts as failure too, since truncated JSON would be useless to the host.
        // The cast is needed because IBStream::write takes a non-const pointer.
        if (stream->write (const_cast<char*> (json), size, &written) != kResultOk || written != size)
            return kResultFalse;

        return kResultTrue;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, IPluginCompatibility::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            addRef();
            *obj = static_cast<IPluginCompatibility*> (this);
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return addReference(); }
    uint32 PLUGIN_API release() override { return releaseReference (this); }
};

/** Forwards everything to the framework's factory and adds one class after its own. */
class CompatibilityFactory final : public IPluginFactory3, private RefCounted
{
public:
    explicit CompatibilityFactory (IPluginFactory* frameworkFactory) : inner (frameworkFactory)
    {
        inner->queryInterface (IPluginFactory2::iid, reinterpret_cast<void**> (&inner2));
        inner->queryInterface (IPluginFactory3::iid, reinterpret_cast<void**> (&inner3));
        innerClassCount = inner->countClasses();

        for (int32 index = 0; index < innerClassCount; ++index)
        {
            PClassInfo info {};
            if (inner->getClassInfo (index, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                std::memcpy (componentClassId, info.cid, sizeof (TUID));
        }
    }

    ~CompatibilityFactory()
    {
        if (inner3 != nullptr)
            inner3->release();
        if (inner2 != nullptr)
            inner2->release();
        inner->release();
    }

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override { return inner->getFactoryInfo (info); }
    int32 PLUGIN_API countClasses() override { return innerClassCount + 1; }

    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override
    {
        return classInfo (index, info, [this] (int32 i, PClassInfo* out) { return inner->getClassInfo (i, out); });
    }

    tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) override
    {
        return classInfo (index, info, [this] (int32 i, PClassInfo2* out) { return inner2 != nullptr ? inner2->getClassInfo2 (i, out) : kNotImplemented; });
    }

    tresult PLUGIN_API getClassInfoUnicode (int32 index, PClassInfoW* info) override
    {
        return classInfo (index, info, [this] (int32 i, PClassInfoW* out) { return inner3 != nullptr ? inner3->getClassInfoUnicode (i, out) : kNotImplemented; });
    }

    tresult PLUGIN_API createInstance (FIDString cid, FIDString iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;

        if (cid == nullptr || iid == nullptr)
            return inner->createInstance (cid, iid, obj);

        if (sameId (reinterpret_cast<const char*> (cid), componentClassId))
            return createCheckingComponent (cid, iid, obj);

        if (! sameId (reinterpret_cast<const char*> (cid), compatibilityClassId))
            return inner->createInstance (cid, iid, obj);

        auto* compatibility = new PluginCompatibility();
        const auto result = compatibility->queryInterface (reinterpret_cast<const char*> (iid), obj);
        compatibility->release();
        return result;
    }

    tresult PLUGIN_API setHostContext (FUnknown* context) override
    {
        return inner3 != nullptr ? inner3->setHostContext (context) : kNotImplemented;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, IPluginFactory3::iid))
            return hand (static_cast<IPluginFactory3*> (this), obj);
        if (FUnknownPrivate::iidEqual (iid, IPluginFactory2::iid))
            return hand (static_cast<IPluginFactory2*> (this), obj);
        if (FUnknownPrivate::iidEqual (iid, IPluginFactory::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            return hand (static_cast<IPluginFactory*> (this), obj);

        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return addReference(); }
    uint32 PLUGIN_API release() override;

private:
    template <typename Interface>
    tresult hand (Interface* self, void** obj)
    {
        // The reference is added on behalf of the caller, who must release the returned pointer.
        addRef();
        *obj = self;
        return kResultOk;
    }

    /** The framework's component, made through its own factory, behind the
        layer that checks every state before the framework reads it. */
    tresult createCheckingComponent (FIDString cid, FIDString iid, void** obj)
    {
        *obj = nullptr;
        void* made = nullptr;
        const auto result = inner->createInstance (cid, Vst::IComponent::iid, &made);
        // The framework's component made its processor on this thread just now.
        const auto* processorOfComponent = nightwell::takeLastCreatedProcessor();
        if (result != kResultOk || made == nullptr)
            return result != kResultOk ? result : kNoInterface;

        auto* component = new StateCheckingComponent (static_cast<Vst::IComponent*> (made), processorOfComponent);
        const auto answer = component->queryInterface (reinterpret_cast<const char*> (iid), obj);
        component->release();
        return answer;
    }

    template <typename Info, typename Forward>
    tresult classInfo (int32 index, Info* info, Forward&& forward)
    {
        if (info == nullptr || index < 0 || index > innerClassCount)
            return kInvalidArgument;

        if (index < innerClassCount)
        {
            const auto result = forward (index, info);
            if (result == kResultOk)
                stampSdkVersion (*info);
            return result;
        }

        fillCompatibilityClassInfo (*info);
        return kResultOk;
    }

    IPluginFactory* inner = nullptr;
    IPluginFactory2* inner2 = nullptr;
    IPluginFactory3* inner3 = nullptr;
    int32 innerClassCount = 0;
    TUID componentClassId {};
};

// The one live factory, shared by the callers of GetPluginFactory. It is a plain pointer that
// holds no reference, so release() must clear it when the object goes.
CompatibilityFactory* theFactory = nullptr;

uint32 PLUGIN_API CompatibilityFactory::release()
{
    // The object may be gone after this call, so only the local and the namespace-level pointer
    // are used from here on. Clearing that pointer makes the next GetPluginFactory build a new
    // factory instead of returning a deleted one.
    const auto remaining = releaseReference (this);
    if (remaining == 0)
        theFactory = nullptr;
    return remaining;
}
} // namespace

extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    // A new factory already carries the caller's reference, so only the later calls add one. Each
    // call must be matched by one release.
    if (theFactory == nullptr)
        theFactory = new CompatibilityFactory (juceGetPluginFactory());
    else
        theFactory->addRef();

    return theFactory;
}
