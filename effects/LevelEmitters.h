#pragma once
// The level's emitter set: the particle emitters a level owns from its load to its close, each in its
// class's static pointer and, where the engine calls it, in the engine's global. The level load, the
// viewer's scenes and the tests make and delete the set through this pair, so that all of them get
// the same objects in the same orders.
//
// Made in this order (the objects of other modules listed for their places): tyre marks, smoke, slow
// smoke, splash, bubbles, flames, fire, sparks, pickup sparkles, explosion animations, effect manager,
// debris, steam set, spills, projectiles, shards, blood splatter manager, blood-splatter chunks, bloody
// chunks, misc particles; the pointers are set once the last one exists. Deleted in this order:
// projectiles, tyre marks, spills, flames, fire, bubbles, splash, smoke, slow smoke, sparks, pickup
// sparkles, explosion animations, debris, steam set, effect manager, shards, blood splatter manager,
// blood-splatter chunks, bloody chunks, misc particles; every pointer is null afterwards.
//
// The caller starts the asset searches in "assets\stuff" first, where the emitters' textures are.

// levelTime: the clock the emitters that keep one read (the game's level time); it outlives the set.
void emitters_CreateLevelSet(const float* levelTime);
void emitters_DeleteLevelSet();
