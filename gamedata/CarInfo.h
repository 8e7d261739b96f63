#pragma once
// One selectable car as the database knows it: names and texts, the car descriptor file, and the
// ratings the career, the garage and the race roster read. Prices are written in thousands and held
// in credits.
#include <cstdint>

#include "library/foundation/TLex.h"
#include "library/foundation/TString.h"

class CarInfo
{
public:
    // Reads one descriptor record from the first stream and one strings record from the second; both
    // are left behind their END.
    CarInfo(TLex& descriptor, TLex& strings);
    // An add-on car's own file, read as one descriptor record (to END or the end of the text).
    explicit CarInfo(const char* fileName);
    CarInfo(const CarInfo&) = delete;
    CarInfo& operator=(const CarInfo&) = delete;
    ~CarInfo() = default;

    void Clear();
    void ReadDescriptor(TLex& lex);
    void ReadStrings(TLex& lex);

    TString m_Name;
    TString m_DisplayName;
    TString m_Descriptor;
    TString m_Description;
    TString m_DriverName;
    TString m_DriverShortName;
    int32_t m_iDriverType = 0;
    TString m_ArmourMap;
    int32_t m_iStrength = 5;
    int32_t m_iType = 1;
    int32_t m_iCost = 50;
    bool m_bAddOn = false;
    int32_t m_iArmour = 1;
    int32_t m_iPower = 1;
    int32_t m_iOffensive = 1;
};
