/* The header from C: it compiles as C (with its layout checks) and a round
 * trip through a queue works from a C caller. */
#include <kal_common.h>
#include <stdlib.h>
#include <string.h>

int kal_common_c_round_trip(void);

int kal_common_c_round_trip(void) {
    KalCommonBufferQueue* queue = NULL;
    KalCommonBuffer* buffer = NULL;
    KalCommonBuffer* back = NULL;
    int result = 1;
    if (KalCommonBufferQueue_open(NULL, &queue) != KAL_STATUS_OK) {
        return 1;
    }
    if (KalCommonBuffer_create(&buffer) == KAL_STATUS_OK) {
        buffer->data = malloc(4);
        if (buffer->data != NULL) {
            memcpy(buffer->data, "abc", 4);
            buffer->length = 4;
            buffer->owned = 1;
        }
        if (KalCommonBufferQueue_outputPush(queue, &buffer) == KAL_STATUS_OK && buffer == NULL &&
            KalCommonBufferQueue_outputLength(queue) == 1 &&
            KalCommonBufferQueue_outputPop(queue, &back, 0) == KAL_STATUS_OK && back != NULL &&
            back->length == 4 && memcmp(back->data, "abc", 4) == 0) {
            result = 0;
        }
        KalCommonBuffer_delete(&buffer);
        KalCommonBuffer_delete(&back);
    }
    KalCommonBufferQueue_close(&queue);
    return result;
}
