#pragma once
// Force-feedback effects on the device and axis of a bound control: a centring spring, a vibration,
// a constant force, friction and damping, each of infinite length. Every update filters its value:
// small values become zero and small changes are not sent, so that the device is not flooded with
// parameter changes. Units are the input layer's: -10000..10000, periods in microseconds.
//
// A control whose device has no force feedback, or an effect the device refuses, leaves an empty
// effect: IsValid is false and every update does nothing and answers true. A failed parameter
// change is ignored; the next update that passes the filters tries again.
#include <cstdint>

#include "platform/input/InputHaptic.h"

class TInputControl;

class TForceEffect
{
public:
    virtual ~TForceEffect(); // releases the effect
    TForceEffect(const TForceEffect&) = delete;
    TForceEffect& operator=(const TForceEffect&) = delete;

    // Starts the effect for one iteration (of its infinite length).
    virtual void Start();
    virtual void Stop();
    virtual bool IsValid() const { return m_pEffect != nullptr; }

    // Set when the device cannot change this kind's parameters while it plays (or cannot tell).
    bool NeedsRestart() const { return m_bRestart != 0; }
    // The type-specific parameters as last sent.
    const InpEffectParams& GetParams() const { return m_Params; }

protected:
    TForceEffect(TInputControl* control, const InpEffectParams& initial);
    // Sends the parameters; restart starts the effect again with them.
    void Send(bool restart);

    size_t m_Axis = 0;
    int32_t m_Direction = 0;
    InpEffect* m_pEffect = nullptr;
    InpDevice* m_pDevice = nullptr;
    uint8_t m_bRestart = 1;
    InpEffectParams m_Params;
};

class TSpringEffect : public TForceEffect
{
public:
    explicit TSpringEffect(TInputControl* control);
    // Stiffness 0..10000: sent when it moves by 2000 or more (below 500 counts as 0). Answers
    // whether it sent.
    bool Update(int32_t strength);
};

class TVibrationEffect : public TForceEffect
{
public:
    explicit TVibrationEffect(TInputControl* control);
    // A sine of the magnitude and period; unless forced, sent when the period moves by 100000 or
    // the magnitude by 3000. Magnitudes below 500, and any magnitude while the period stays below
    // 20000, are 0. Answers false when it held the change back.
    bool Update(int32_t magnitude, int32_t period, bool force);
};

class TConstantForceEffect : public TForceEffect
{
public:
    explicit TConstantForceEffect(TInputControl* control);
    // Sent when forced or when it moves by the minimum change; below the minimum magnitude it is 0.
    // Answers whether it sent.
    bool Update(int32_t force, bool forceSend);

    // Tunables (developer console "ffbColMinP" and "ffbColMinPC" once the console exists).
    int32_t m_MinMagnitude = 200;
    int32_t m_MinChange = 4000;
};

class TFrictionEffect : public TForceEffect
{
public:
    explicit TFrictionEffect(TInputControl* control);
    // The coefficient, raised to the minimum friction; sent when forced or when it moves by 2000.
    // reset sends 0. Answers whether it sent.
    bool Update(int32_t coefficient, bool forceSend, bool reset);

    // Tunable (developer console "ffbFFMin" once the console exists).
    int32_t m_MinFriction = 400;
};

class TDamperEffect : public TForceEffect
{
public:
    explicit TDamperEffect(TInputControl* control);
    // The coefficient 0..10000; sent when forced or when it moves by 2000. Answers whether it sent.
    bool Update(int32_t coefficient, bool forceSend);
};
