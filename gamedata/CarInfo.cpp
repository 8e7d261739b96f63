/*
 * Fills a car record from descriptor text through tables that tie each key to a member. A car from
 * the main lists takes two records: the descriptor first, which resets every member, then the
 * strings, which lay the display texts over it. An add-on car has one file and no strings record.
 */
#include "gamedata/CarInfo.h"

#include "gamedata/GameDataSettings.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/Descriptor.h"

CarInfo::CarInfo(TLex& descriptor, TLex& strings)
{
    ReadDescriptor(descriptor);
    ReadStrings(strings);
}

// The display texts can come only from the descriptor's own DISPLAY_NAME, DESCRIPTION and driver
// keys here.
CarInfo::CarInfo(const char* fileName)
{
    const TBuffer text = GetAsset(fileName);
    TLex lex(text);
    ReadDescriptor(lex);
}

void CarInfo::Clear()
{
    m_Name.Clear();
    m_DisplayName.Clear();
    m_Descriptor.Clear();
    m_Description.Clear();
    m_DriverName.Clear();
    m_DriverShortName.Clear();
    m_iDriverType = 0;
    m_ArmourMap.Clear();
    m_iStrength = 5;
    m_iType = 1;
    // In thousands until ReadDescriptor converts it: a record without COST ends at 50000 credits.
    m_iCost = 50;
    // Reading a descriptor clears this flag, so it has to be set after construction.
    m_bAddOn = false;
    m_iArmour = 1;
    m_iPower = 1;
    m_iOffensive = 1;
}

void CarInfo::ReadDescriptor(TLex& lex)
{
    // Keys missing from the record then keep their defaults, and a reused object carries nothing
    // over.
    Clear();
    TPtrList b;
    b.Append((new TTokenBinding)->InitString("NAME", &m_Name, 1));
    b.Append((new TTokenBinding)->InitString("DESCRIPTOR", &m_Descriptor, 1));
    b.Append((new TTokenBinding)->InitInt("STRENGTH", &m_iStrength, 1));
    b.Append((new TTokenBinding)->InitInt("COST", &m_iCost, 1));
    b.Append((new TTokenBinding)->InitInt("TYPE", &m_iType, 1));
    b.Append((new TTokenBinding)->InitInt("DRIVER_TYPE", &m_iDriverType, 1));
    b.Append((new TTokenBinding)->InitString("ARMOUR_MAP", &m_ArmourMap, 1));
    b.Append((new TTokenBinding)->InitString("DISPLAY_NAME", &m_DisplayName, 1));
    b.Append((new TTokenBinding)->InitString("DESCRIPTION", &m_Description, 1));
    b.Append((new TTokenBinding)->InitString("DRIVER_NAME", &m_DriverName, 1));
    b.Append((new TTokenBinding)->InitString("DRIVER_SHORT_NAME", &m_DriverShortName, 1));
    b.Append((new TTokenBinding)->InitInt("ARMOUR", &m_iArmour, 1));
    b.Append((new TTokenBinding)->InitInt("POWER", &m_iPower, 1));
    b.Append((new TTokenBinding)->InitInt("OFFENSIVE", &m_iOffensive, 1));
    b.Append((new TTokenBinding)->InitSkipOrEnd("END", true));
    ::ReadDescriptor(lex, b);
    // Written in thousands, held in credits; the default counts too.
    m_iCost = gamedata_ThousandsToCredits(m_iCost);
}

// Does not clear, so it must follow ReadDescriptor; the other order would lose these texts.
void CarInfo::ReadStrings(TLex& lex)
{
    TPtrList b;
    b.Append((new TTokenBinding)->InitString("DISPLAY_NAME", &m_DisplayName, 1));
    b.Append((new TTokenBinding)->InitString("DESCRIPTION", &m_Description, 1));
    b.Append((new TTokenBinding)->InitString("DRIVER_NAME", &m_DriverName, 1));
    b.Append((new TTokenBinding)->InitString("DRIVER_SHORT_NAME", &m_DriverShortName, 1));
    b.Append((new TTokenBinding)->InitSkipOrEnd("END", true));
    ::ReadDescriptor(lex, b);
}
