#ifndef MOSSMARK_H
#define MOSSMARK_H
/*
 * libmossmark: HTML text conversion for the desktop library, callable from C.
 *
 * Texts are writable, NUL-terminated UTF-8 byte strings. A function that changes its
 * text in place never makes it longer. A function that writes into a buffer takes the
 * buffer as a string of blanks ended by a NUL: the blanks are the room it may use, so
 * it writes at most strlen(buffer) bytes and then its terminating NUL, never past that,
 * and it leaves its text argument unchanged. What does not fit is left out, at a whole
 * character. The integer results are not used except by cWordCount.
 *
 * Codes given as one byte (cRemoveChar, cReplace) are character codes of the
 * Windows-1252 table: 0 to 127 are single UTF-8 bytes, 128 to 255 stand for the
 * character of that code, whose UTF-8 form is two or three bytes.
 */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Decodes the HTML entity references of text into buffer: every HTML 4 named entity,
   "&#N;" and "&#xH;" ("&#128;" to "&#159;" by the Windows-1252 table). "&nbsp;" becomes
   an ordinary blank. References that are unknown, unterminated, zero, surrogates or
   beyond the last code point are copied as they are. */
int32_t cHtmlToChar(char* text, char* buffer);
/* Removes the tags ("<" to the next ">") and comments ("<!--" to "-->") in place;
   a "<" without a later ">" and everything after it stays. */
int32_t cStripHTML(char* text);
/* Removes every occurrence of the character with the code in place. */
int32_t cRemoveChar(char* text, uint8_t code);
/* Replaces every occurrence of the character with code find by the one with code put,
   in place; an occurrence whose replacement would need more bytes than it has stays. */
int32_t cReplace(char* text, uint8_t find, uint8_t put);
/* Writes text into buffer with its bold, italic and underline tags ("<b>", "<strong>",
   "<i>", "<em>", "<u>" and their end tags, any case) as "[b]", "[i]", "[u]", "[/b]",
   "[/i]", "[/u]". */
int32_t cConvertKnownFormatting(char* text, char* buffer);
/* Writes text into buffer with its runs of blanks made single and its leading and
   trailing blanks dropped. */
int32_t cRemoveExtraSpaces(char* text, char* buffer);
/* The number of words: runs of characters other than blanks, TABs, CRs and LFs. */
int32_t cWordCount(char* text);

#ifdef __cplusplus
}
#endif

#endif
