// The caption step of each position update: which caption is shown now,
// for one language or for all languages merged into one text.
#pragma once

#include "caption.h"

// What the subtitle area needs after a step.
#define SUBTITLE_UNCHANGED 0  // the same caption as before: nothing to draw
#define SUBTITLE_DRAW 1       // a new caption: draw it
#define SUBTITLE_CLEAR 2      // no caption now: clear the area

#define MERGED_TEXT_MAX 256  // characters of the merged text remembered

// The position at which captions are looked up: position minus the sync
// offset, never below 0.
int CaptionPosition(int positionMs, int syncOffsetMs);

// One language (0..3): the caption found becomes *current. Returns
// SUBTITLE_UNCHANGED when it is *current already, SUBTITLE_DRAW for another
// caption, SUBTITLE_CLEAR (and *current = null) when none is shown.
int SelectCaption(TCaptionStore* store, int list, int positionMs, int intervalMs, TCaptionInfo** current);

// All languages: the texts found in lists 0 to 3, in that order, each on its
// own line, become merged's text (owned, new[]), and the first nonzero
// caption colour its colour. Returns SUBTITLE_CLEAR when every text is
// empty, SUBTITLE_UNCHANGED when the text equals (ignoring case) the one
// last merged by any player of the process, else SUBTITLE_DRAW.
int MergeCaptions(TCaptionStore* store, int positionMs, int intervalMs, TCaptionInfo* merged);

// Forgets the merged text last shown, so that the next MergeCaptions draws
// its text even when it is the same (after a seek, whose area was cleared).
void ForgetMergedCaption();
