/*
 * Holds the shared settings, the renderer query installed by the game core and the country code
 * table. Without a query the render API counts as none, so callers need no check of their own.
 */
#include "gamedata/GameDataSettings.h"

TGameDataSettings g_GameDataSettings;

namespace
{
TCurrentRenderAPIQuery s_RenderAPIQuery = nullptr;

const char* const kCountryCodes[8] = {"UK", "UKzombie", "FRE", "GER", "IT", "SP", "US", "USzombie"};
} // namespace

void gamedata_SetRenderAPIQuery(TCurrentRenderAPIQuery query)
{
    s_RenderAPIQuery = query;
}

int32_t gamedata_CurrentRenderAPI()
{
    return s_RenderAPIQuery ? s_RenderAPIQuery() : GAMEDATA_RENDER_API_NONE;
}

const char* gamedata_CountryCode(int32_t country)
{
    return country >= 0 && country < 8 ? kCountryCodes[country] : kCountryCodes[0];
}
