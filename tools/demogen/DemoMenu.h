#pragma once
// The front end's own assets in "assets/menu": every texture the menu framework draws (a ".tx"
// descriptor and its 32-bit Targa each), the background picture "generic.tga", the page backdrop
// "BridgeAlpha" and the door model "4doorsNULL1.hie" that closes over the screen between two screens.
// The textures are flat demo art: each piece a panel with a lighter rim and a mark in its top-left
// corner, so that a piece drawn mirrored, turned or in the wrong place shows on a picture.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/demogen/DemoCity.h"

constexpr const char* DEMO_MENU_FOLDER = "assets/menu";

// One texture of the list: its name and size in texels.
struct TDemoMenuTexture
{
    const char* name;
    int32_t width;
    int32_t height;
};
// Every texture the menu framework names, in the order they are written.
const std::vector<TDemoMenuTexture>& demo_MenuTextures();

// The mark of the pieces' top-left corner, and the dimming overlay's alpha (half of opaque).
constexpr uint32_t DEMO_MENU_MARK = 0xFF00FF;
constexpr int32_t DEMO_MENU_MARK_SIZE = 3;
constexpr const char* DEMO_MENU_HALF_ALPHA = "half_alpha";
constexpr int32_t DEMO_MENU_HALF_ALPHA_VALUE = 64;

// "colour_arrows": a 32 x 8 sheet of three looks of one arrow (pressed, normal, hovered), each the
// region the texel table of the arrow widget gives: corners in texels, u along the sheet's width and v
// down its height. Each look is a panel of its own colour with a bright arrow pointing towards v 0;
// its first corner's texel holds the mark, so a look drawn mirrored shows it in another corner.
constexpr const char* DEMO_COLOUR_ARROWS = "colour_arrows";
constexpr int32_t DEMO_COLOUR_ARROWS_WIDTH = 32;
constexpr int32_t DEMO_COLOUR_ARROWS_HEIGHT = 8;
constexpr float DEMO_COLOUR_ARROWS_CORNERS[3][4][2] = {
    {{7.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 4.0f}, {7.0f, 4.0f}},
    {{15.0f, 0.0f}, {9.0f, 0.0f}, {9.0f, 4.0f}, {15.0f, 4.0f}},
    {{23.5f, 0.0f}, {17.0f, 0.0f}, {17.0f, 4.0f}, {23.5f, 4.0f}},
};
constexpr uint32_t DEMO_COLOUR_ARROWS_LOOKS[3] = {0x20A040, 0x305080, 0xC03030};
constexpr uint32_t DEMO_COLOUR_ARROWS_ARROW = 0xF0F0F0;

// The frame's clear middle in menu units (left and bottom inclusive): the tall switches stand left of
// it, the small ones below it and the title bar over its top edge.
constexpr int32_t DEMO_MENU_FRAME_LEFT = 96;
constexpr int32_t DEMO_MENU_FRAME_RIGHT = 608;
constexpr int32_t DEMO_MENU_FRAME_BOTTOM = 48;
constexpr int32_t DEMO_MENU_FRAME_TOP = 420;

// The background picture of the screens that show none of their own.
constexpr const char* DEMO_MENU_PICTURE = "generic.tga";
constexpr int32_t DEMO_MENU_PICTURE_WIDTH = 640;
constexpr int32_t DEMO_MENU_PICTURE_HEIGHT = 480;
// The race-select hub's picture of the block's own world (named as the race names it, without
// ".tga"), as large as the generic one.
constexpr const char* DEMO_MENU_BLOCK_PICTURE = "democity";

// The door model. Node 0 holds the four doors, nodes 1 to 4, each a transform whose matrix is its shut
// place (a step toward the eye, straight on: every door turns about the middle of the view); below
// each a texture node and the door's mesh. Shut, the doors are four quarters of one wall in their
// node's z 0 plane: door 1 the top left quarter, 2 the top right, 3 the bottom right and 4 the bottom
// left, meeting at the middle of the view. The menu camera (zoom 1, view-plane width 1, height 0.75,
// its frame at the eye) sees 17.5 to either side and 13.125 up and down at the doors' depth of 35;
// the wall reaches past that by a margin. A door moved 17.5 sideways away from the middle (along x by
// its quarter's sign) leaves the view.
constexpr const char* DEMO_MENU_DOORS = "4doorsNULL1.hie";
constexpr const char* DEMO_MENU_DOOR_MESHES = "4doorsNULL1.mshs";
constexpr const char* DEMO_MENU_DOOR_TEXTURE = "menudoors";
constexpr int32_t DEMO_MENU_DOOR_COUNT = 4;
constexpr float DEMO_MENU_DOOR_DEPTH = 35.0f;
// The model's node stands this far before the eye: the menu scene is 19.5 back and the model 35
// below the camera in it. The shut places step the difference toward the eye.
constexpr float DEMO_MENU_DOOR_NODE_DEPTH = 19.5f + 35.0f;
constexpr float DEMO_MENU_VIEW_HALF_WIDTH = 17.5f;
constexpr float DEMO_MENU_VIEW_HALF_HEIGHT = 13.125f;
constexpr float DEMO_MENU_DOOR_MARGIN = 1.5f;
// The quarter of door n (1 to 4): the signs of x and y of its corners away from the middle.
constexpr int32_t DEMO_MENU_DOOR_QUARTERS[DEMO_MENU_DOOR_COUNT][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};

// The credits screen's text: lines ended by a carriage return and a line feed, one blank line
// between the parts, and the small-font marker before the last part.
constexpr const char* DEMO_MENU_CREDITS = "Credits.txt";

// The files below the game folder ("assets/menu/..."); demogen --menu writes them alone.
std::vector<TDemoFile> demo_BuildMenuFiles();
// The door model's files alone (hierarchy, meshes and texture), for what shows the doors without the
// rest of the front end: the loading screen while a level loads, and the tests of the two.
std::vector<TDemoFile> demo_BuildMenuDoorFiles();
