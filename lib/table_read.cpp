#include "table_read.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "frame.h"

namespace {

// 10^e for e = -348 ... 347 as 128-bit mantissas with the top bit set,
// truncated (rounded towards zero): {low 64 bits, high 64 bits}. Computed
// with exact integers: the leading 128 bits of 10^e for e >= 0, and of
// floor(2^k / 10^-e) for e < 0, k chosen to give 128 bits.
const int pow10_min = -348, pow10_max = 347;
const uint64_t pow10_128[][2] = {
    {0x1732c869cd60e453ull, 0xfa8fd5a0081c0288ull}, // 1e-348
    {0x0e7fbd42205c8eb4ull, 0x9c99e58405118195ull}, // 1e-347
    {0x521fac92a873b261ull, 0xc3c05ee50655e1faull}, // 1e-346
    {0xe6a797b752909ef9ull, 0xf4b0769e47eb5a78ull}, // 1e-345
    {0x9028bed2939a635cull, 0x98ee4a22ecf3188bull}, // 1e-344
    {0x7432ee873880fc33ull, 0xbf29dcaba82fdeaeull}, // 1e-343
    {0x113faa2906a13b3full, 0xeef453d6923bd65aull}, // 1e-342
    {0x4ac7ca59a424c507ull, 0x9558b4661b6565f8ull}, // 1e-341
    {0x5d79bcf00d2df649ull, 0xbaaee17fa23ebf76ull}, // 1e-340
    {0xf4d82c2c107973dcull, 0xe95a99df8ace6f53ull}, // 1e-339
    {0x79071b9b8a4be869ull, 0x91d8a02bb6c10594ull}, // 1e-338
    {0x9748e2826cdee284ull, 0xb64ec836a47146f9ull}, // 1e-337
    {0xfd1b1b2308169b25ull, 0xe3e27a444d8d98b7ull}, // 1e-336
    {0xfe30f0f5e50e20f7ull, 0x8e6d8c6ab0787f72ull}, // 1e-335
    {0xbdbd2d335e51a935ull, 0xb208ef855c969f4full}, // 1e-334
    {0xad2c788035e61382ull, 0xde8b2b66b3bc4723ull}, // 1e-333
    {0x4c3bcb5021afcc31ull, 0x8b16fb203055ac76ull}, // 1e-332
    {0xdf4abe242a1bbf3dull, 0xaddcb9e83c6b1793ull}, // 1e-331
    {0xd71d6dad34a2af0dull, 0xd953e8624b85dd78ull}, // 1e-330
    {0x8672648c40e5ad68ull, 0x87d4713d6f33aa6bull}, // 1e-329
    {0x680efdaf511f18c2ull, 0xa9c98d8ccb009506ull}, // 1e-328
    {0x0212bd1b2566def2ull, 0xd43bf0effdc0ba48ull}, // 1e-327
    {0x014bb630f7604b57ull, 0x84a57695fe98746dull}, // 1e-326
    {0x419ea3bd35385e2dull, 0xa5ced43b7e3e9188ull}, // 1e-325
    {0x52064cac828675b9ull, 0xcf42894a5dce35eaull}, // 1e-324
    {0x7343efebd1940993ull, 0x818995ce7aa0e1b2ull}, // 1e-323
    {0x1014ebe6c5f90bf8ull, 0xa1ebfb4219491a1full}, // 1e-322
    {0xd41a26e077774ef6ull, 0xca66fa129f9b60a6ull}, // 1e-321
    {0x8920b098955522b4ull, 0xfd00b897478238d0ull}, // 1e-320
    {0x55b46e5f5d5535b0ull, 0x9e20735e8cb16382ull}, // 1e-319
    {0xeb2189f734aa831dull, 0xc5a890362fddbc62ull}, // 1e-318
    {0xa5e9ec7501d523e4ull, 0xf712b443bbd52b7bull}, // 1e-317
    {0x47b233c92125366eull, 0x9a6bb0aa55653b2dull}, // 1e-316
    {0x999ec0bb696e840aull, 0xc1069cd4eabe89f8ull}, // 1e-315
    {0xc00670ea43ca250dull, 0xf148440a256e2c76ull}, // 1e-314
    {0x380406926a5e5728ull, 0x96cd2a865764dbcaull}, // 1e-313
    {0xc605083704f5ecf2ull, 0xbc807527ed3e12bcull}, // 1e-312
    {0xf7864a44c633682eull, 0xeba09271e88d976bull}, // 1e-311
    {0x7ab3ee6afbe0211dull, 0x93445b8731587ea3ull}, // 1e-310
    {0x5960ea05bad82964ull, 0xb8157268fdae9e4cull}, // 1e-309
    {0x6fb92487298e33bdull, 0xe61acf033d1a45dfull}, // 1e-308
    {0xa5d3b6d479f8e056ull, 0x8fd0c16206306babull}, // 1e-307
    {0x8f48a4899877186cull, 0xb3c4f1ba87bc8696ull}, // 1e-306
    {0x331acdabfe94de87ull, 0xe0b62e2929aba83cull}, // 1e-305
    {0x9ff0c08b7f1d0b14ull, 0x8c71dcd9ba0b4925ull}, // 1e-304
    {0x07ecf0ae5ee44dd9ull, 0xaf8e5410288e1b6full}, // 1e-303
    {0xc9e82cd9f69d6150ull, 0xdb71e91432b1a24aull}, // 1e-302
    {0xbe311c083a225cd2ull, 0x892731ac9faf056eull}, // 1e-301
    {0x6dbd630a48aaf406ull, 0xab70fe17c79ac6caull}, // 1e-300
    {0x092cbbccdad5b108ull, 0xd64d3d9db981787dull}, // 1e-299
    {0x25bbf56008c58ea5ull, 0x85f0468293f0eb4eull}, // 1e-298
    {0xaf2af2b80af6f24eull, 0xa76c582338ed2621ull}, // 1e-297
    {0x1af5af660db4aee1ull, 0xd1476e2c07286faaull}, // 1e-296
    {0x50d98d9fc890ed4dull, 0x82cca4db847945caull}, // 1e-295
    {0xe50ff107bab528a0ull, 0xa37fce126597973cull}, // 1e-294
    {0x1e53ed49a96272c8ull, 0xcc5fc196fefd7d0cull}, // 1e-293
    {0x25e8e89c13bb0f7aull, 0xff77b1fcbebcdc4full}, // 1e-292
    {0x77b191618c54e9acull, 0x9faacf3df73609b1ull}, // 1e-291
    {0xd59df5b9ef6a2417ull, 0xc795830d75038c1dull}, // 1e-290
    {0x4b0573286b44ad1dull, 0xf97ae3d0d2446f25ull}, // 1e-289
    {0x4ee367f9430aec32ull, 0x9becce62836ac577ull}, // 1e-288
    {0x229c41f793cda73full, 0xc2e801fb244576d5ull}, // 1e-287
    {0x6b43527578c1110full, 0xf3a20279ed56d48aull}, // 1e-286
    {0x830a13896b78aaa9ull, 0x9845418c345644d6ull}, // 1e-285
    {0x23cc986bc656d553ull, 0xbe5691ef416bd60cull}, // 1e-284
    {0x2cbfbe86b7ec8aa8ull, 0xedec366b11c6cb8full}, // 1e-283
    {0x7bf7d71432f3d6a9ull, 0x94b3a202eb1c3f39ull}, // 1e-282
    {0xdaf5ccd93fb0cc53ull, 0xb9e08a83a5e34f07ull}, // 1e-281
    {0xd1b3400f8f9cff68ull, 0xe858ad248f5c22c9ull}, // 1e-280
    {0x23100809b9c21fa1ull, 0x91376c36d99995beull}, // 1e-279
    {0xabd40a0c2832a78aull, 0xb58547448ffffb2dull}, // 1e-278
    {0x16c90c8f323f516cull, 0xe2e69915b3fff9f9ull}, // 1e-277
    {0xae3da7d97f6792e3ull, 0x8dd01fad907ffc3bull}, // 1e-276
    {0x99cd11cfdf41779cull, 0xb1442798f49ffb4aull}, // 1e-275
    {0x40405643d711d583ull, 0xdd95317f31c7fa1dull}, // 1e-274
    {0x482835ea666b2572ull, 0x8a7d3eef7f1cfc52ull}, // 1e-273
    {0xda3243650005eecfull, 0xad1c8eab5ee43b66ull}, // 1e-272
    {0x90bed43e40076a82ull, 0xd863b256369d4a40ull}, // 1e-271
    {0x5a7744a6e804a291ull, 0x873e4f75e2224e68ull}, // 1e-270
    {0x711515d0a205cb36ull, 0xa90de3535aaae202ull}, // 1e-269
    {0x0d5a5b44ca873e03ull, 0xd3515c2831559a83ull}, // 1e-268
    {0xe858790afe9486c2ull, 0x8412d9991ed58091ull}, // 1e-267
    {0x626e974dbe39a872ull, 0xa5178fff668ae0b6ull}, // 1e-266
    {0xfb0a3d212dc8128full, 0xce5d73ff402d98e3ull}, // 1e-265
    {0x7ce66634bc9d0b99ull, 0x80fa687f881c7f8eull}, // 1e-264
    {0x1c1fffc1ebc44e80ull, 0xa139029f6a239f72ull}, // 1e-263
    {0xa327ffb266b56220ull, 0xc987434744ac874eull}, // 1e-262
    {0x4bf1ff9f0062baa8ull, 0xfbe9141915d7a922ull}, // 1e-261
    {0x6f773fc3603db4a9ull, 0x9d71ac8fada6c9b5ull}, // 1e-260
    {0xcb550fb4384d21d3ull, 0xc4ce17b399107c22ull}, // 1e-259
    {0x7e2a53a146606a48ull, 0xf6019da07f549b2bull}, // 1e-258
    {0x2eda7444cbfc426dull, 0x99c102844f94e0fbull}, // 1e-257
    {0xfa911155fefb5308ull, 0xc0314325637a1939ull}, // 1e-256
    {0x793555ab7eba27caull, 0xf03d93eebc589f88ull}, // 1e-255
    {0x4bc1558b2f3458deull, 0x96267c7535b763b5ull}, // 1e-254
    {0x9eb1aaedfb016f16ull, 0xbbb01b9283253ca2ull}, // 1e-253
    {0x465e15a979c1cadcull, 0xea9c227723ee8bcbull}, // 1e-252
    {0x0bfacd89ec191ec9ull, 0x92a1958a7675175full}, // 1e-251
    {0xcef980ec671f667bull, 0xb749faed14125d36ull}, // 1e-250
    {0x82b7e12780e7401aull, 0xe51c79a85916f484ull}, // 1e-249
    {0xd1b2ecb8b0908810ull, 0x8f31cc0937ae58d2ull}, // 1e-248
    {0x861fa7e6dcb4aa15ull, 0xb2fe3f0b8599ef07ull}, // 1e-247
    {0x67a791e093e1d49aull, 0xdfbdcece67006ac9ull}, // 1e-246
    {0xe0c8bb2c5c6d24e0ull, 0x8bd6a141006042bdull}, // 1e-245
    {0x58fae9f773886e18ull, 0xaecc49914078536dull}, // 1e-244
    {0xaf39a475506a899eull, 0xda7f5bf590966848ull}, // 1e-243
    {0x6d8406c952429603ull, 0x888f99797a5e012dull}, // 1e-242
    {0xc8e5087ba6d33b83ull, 0xaab37fd7d8f58178ull}, // 1e-241
    {0xfb1e4a9a90880a64ull, 0xd5605fcdcf32e1d6ull}, // 1e-240
    {0x5cf2eea09a55067full, 0x855c3be0a17fcd26ull}, // 1e-239
    {0xf42faa48c0ea481eull, 0xa6b34ad8c9dfc06full}, // 1e-238
    {0xf13b94daf124da26ull, 0xd0601d8efc57b08bull}, // 1e-237
    {0x76c53d08d6b70858ull, 0x823c12795db6ce57ull}, // 1e-236
    {0x54768c4b0c64ca6eull, 0xa2cb1717b52481edull}, // 1e-235
    {0xa9942f5dcf7dfd09ull, 0xcb7ddcdda26da268ull}, // 1e-234
    {0xd3f93b35435d7c4cull, 0xfe5d54150b090b02ull}, // 1e-233
    {0xc47bc5014a1a6dafull, 0x9efa548d26e5a6e1ull}, // 1e-232
    {0x359ab6419ca1091bull, 0xc6b8e9b0709f109aull}, // 1e-231
    {0xc30163d203c94b62ull, 0xf867241c8cc6d4c0ull}, // 1e-230
    {0x79e0de63425dcf1dull, 0x9b407691d7fc44f8ull}, // 1e-229
    {0x985915fc12f542e4ull, 0xc21094364dfb5636ull}, // 1e-228
    {0x3e6f5b7b17b2939dull, 0xf294b943e17a2bc4ull}, // 1e-227
    {0xa705992ceecf9c42ull, 0x979cf3ca6cec5b5aull}, // 1e-226
    {0x50c6ff782a838353ull, 0xbd8430bd08277231ull}, // 1e-225
    {0xa4f8bf5635246428ull, 0xece53cec4a314ebdull}, // 1e-224
    {0x871b7795e136be99ull, 0x940f4613ae5ed136ull}, // 1e-223
    {0x28e2557b59846e3full, 0xb913179899f68584ull}, // 1e-222
    {0x331aeada2fe589cfull, 0xe757dd7ec07426e5ull}, // 1e-221
    {0x3ff0d2c85def7621ull, 0x9096ea6f3848984full}, // 1e-220
    {0x0fed077a756b53a9ull, 0xb4bca50b065abe63ull}, // 1e-219
    {0xd3e8495912c62894ull, 0xe1ebce4dc7f16dfbull}, // 1e-218
    {0x64712dd7abbbd95cull, 0x8d3360f09cf6e4bdull}, // 1e-217
    {0xbd8d794d96aacfb3ull, 0xb080392cc4349decull}, // 1e-216
    {0xecf0d7a0fc5583a0ull, 0xdca04777f541c567ull}, // 1e-215
    {0xf41686c49db57244ull, 0x89e42caaf9491b60ull}, // 1e-214
    {0x311c2875c522ced5ull, 0xac5d37d5b79b6239ull}, // 1e-213
    {0x7d633293366b828bull, 0xd77485cb25823ac7ull}, // 1e-212
    {0xae5dff9c02033197ull, 0x86a8d39ef77164bcull}, // 1e-211
    {0xd9f57f830283fdfcull, 0xa8530886b54dbdebull}, // 1e-210
    {0xd072df63c324fd7bull, 0xd267caa862a12d66ull}, // 1e-209
    {0x4247cb9e59f71e6dull, 0x8380dea93da4bc60ull}, // 1e-208
    {0x52d9be85f074e608ull, 0xa46116538d0deb78ull}, // 1e-207
    {0x67902e276c921f8bull, 0xcd795be870516656ull}, // 1e-206
    {0x00ba1cd8a3db53b6ull, 0x806bd9714632dff6ull}, // 1e-205
    {0x80e8a40eccd228a4ull, 0xa086cfcd97bf97f3ull}, // 1e-204
    {0x6122cd128006b2cdull, 0xc8a883c0fdaf7df0ull}, // 1e-203
    {0x796b805720085f81ull, 0xfad2a4b13d1b5d6cull}, // 1e-202
    {0xcbe3303674053bb0ull, 0x9cc3a6eec6311a63ull}, // 1e-201
    {0xbedbfc4411068a9cull, 0xc3f490aa77bd60fcull}, // 1e-200
    {0xee92fb5515482d44ull, 0xf4f1b4d515acb93bull}, // 1e-199
    {0x751bdd152d4d1c4aull, 0x991711052d8bf3c5ull}, // 1e-198
    {0xd262d45a78a0635dull, 0xbf5cd54678eef0b6ull}, // 1e-197
    {0x86fb897116c87c34ull, 0xef340a98172aace4ull}, // 1e-196
    {0xd45d35e6ae3d4da0ull, 0x9580869f0e7aac0eull}, // 1e-195
    {0x8974836059cca109ull, 0xbae0a846d2195712ull}, // 1e-194
    {0x2bd1a438703fc94bull, 0xe998d258869facd7ull}, // 1e-193
    {0x7b6306a34627ddcfull, 0x91ff83775423cc06ull}, // 1e-192
    {0x1a3bc84c17b1d542ull, 0xb67f6455292cbf08ull}, // 1e-191
    {0x20caba5f1d9e4a93ull, 0xe41f3d6a7377eecaull}, // 1e-190
    {0x547eb47b7282ee9cull, 0x8e938662882af53eull}, // 1e-189
    {0xe99e619a4f23aa43ull, 0xb23867fb2a35b28dull}, // 1e-188
    {0x6405fa00e2ec94d4ull, 0xdec681f9f4c31f31ull}, // 1e-187
    {0xde83bc408dd3dd04ull, 0x8b3c113c38f9f37eull}, // 1e-186
    {0x9624ab50b148d445ull, 0xae0b158b4738705eull}, // 1e-185
    {0x3badd624dd9b0957ull, 0xd98ddaee19068c76ull}, // 1e-184
    {0xe54ca5d70a80e5d6ull, 0x87f8a8d4cfa417c9ull}, // 1e-183
    {0x5e9fcf4ccd211f4cull, 0xa9f6d30a038d1dbcull}, // 1e-182
    {0x7647c3200069671full, 0xd47487cc8470652bull}, // 1e-181
    {0x29ecd9f40041e073ull, 0x84c8d4dfd2c63f3bull}, // 1e-180
    {0xf468107100525890ull, 0xa5fb0a17c777cf09ull}, // 1e-179
    {0x7182148d4066eeb4ull, 0xcf79cc9db955c2ccull}, // 1e-178
    {0xc6f14cd848405530ull, 0x81ac1fe293d599bfull}, // 1e-177
    {0xb8ada00e5a506a7cull, 0xa21727db38cb002full}, // 1e-176
    {0xa6d90811f0e4851cull, 0xca9cf1d206fdc03bull}, // 1e-175
    {0x908f4a166d1da663ull, 0xfd442e4688bd304aull}, // 1e-174
    {0x9a598e4e043287feull, 0x9e4a9cec15763e2eull}, // 1e-173
    {0x40eff1e1853f29fdull, 0xc5dd44271ad3cdbaull}, // 1e-172
    {0xd12bee59e68ef47cull, 0xf7549530e188c128ull}, // 1e-171
    {0x82bb74f8301958ceull, 0x9a94dd3e8cf578b9ull}, // 1e-170
    {0xe36a52363c1faf01ull, 0xc13a148e3032d6e7ull}, // 1e-169
    {0xdc44e6c3cb279ac1ull, 0xf18899b1bc3f8ca1ull}, // 1e-168
    {0x29ab103a5ef8c0b9ull, 0x96f5600f15a7b7e5ull}, // 1e-167
    {0x7415d448f6b6f0e7ull, 0xbcb2b812db11a5deull}, // 1e-166
    {0x111b495b3464ad21ull, 0xebdf661791d60f56ull}, // 1e-165
    {0xcab10dd900beec34ull, 0x936b9fcebb25c995ull}, // 1e-164
    {0x3d5d514f40eea742ull, 0xb84687c269ef3bfbull}, // 1e-163
    {0x0cb4a5a3112a5112ull, 0xe65829b3046b0afaull}, // 1e-162
    {0x47f0e785eaba72abull, 0x8ff71a0fe2c2e6dcull}, // 1e-161
    {0x59ed216765690f56ull, 0xb3f4e093db73a093ull}, // 1e-160
    {0x306869c13ec3532cull, 0xe0f218b8d25088b8ull}, // 1e-159
    {0x1e414218c73a13fbull, 0x8c974f7383725573ull}, // 1e-158
    {0xe5d1929ef90898faull, 0xafbd2350644eeacfull}, // 1e-157
    {0xdf45f746b74abf39ull, 0xdbac6c247d62a583ull}, // 1e-156
    {0x6b8bba8c328eb783ull, 0x894bc396ce5da772ull}, // 1e-155
    {0x066ea92f3f326564ull, 0xab9eb47c81f5114full}, // 1e-154
    {0xc80a537b0efefebdull, 0xd686619ba27255a2ull}, // 1e-153
    {0xbd06742ce95f5f36ull, 0x8613fd0145877585ull}, // 1e-152
    {0x2c48113823b73704ull, 0xa798fc4196e952e7ull}, // 1e-151
    {0xf75a15862ca504c5ull, 0xd17f3b51fca3a7a0ull}, // 1e-150
    {0x9a984d73dbe722fbull, 0x82ef85133de648c4ull}, // 1e-149
    {0xc13e60d0d2e0ebbaull, 0xa3ab66580d5fdaf5ull}, // 1e-148
    {0x318df905079926a8ull, 0xcc963fee10b7d1b3ull}, // 1e-147
    {0xfdf17746497f7052ull, 0xffbbcfe994e5c61full}, // 1e-146
    {0xfeb6ea8bedefa633ull, 0x9fd561f1fd0f9bd3ull}, // 1e-145
    {0xfe64a52ee96b8fc0ull, 0xc7caba6e7c5382c8ull}, // 1e-144
    {0x3dfdce7aa3c673b0ull, 0xf9bd690a1b68637bull}, // 1e-143
    {0x06bea10ca65c084eull, 0x9c1661a651213e2dull}, // 1e-142
    {0x486e494fcff30a62ull, 0xc31bfa0fe5698db8ull}, // 1e-141
    {0x5a89dba3c3efccfaull, 0xf3e2f893dec3f126ull}, // 1e-140
    {0xf89629465a75e01cull, 0x986ddb5c6b3a76b7ull}, // 1e-139
    {0xf6bbb397f1135823ull, 0xbe89523386091465ull}, // 1e-138
    {0x746aa07ded582e2cull, 0xee2ba6c0678b597full}, // 1e-137
    {0xa8c2a44eb4571cdcull, 0x94db483840b717efull}, // 1e-136
    {0x92f34d62616ce413ull, 0xba121a4650e4ddebull}, // 1e-135
    {0x77b020baf9c81d17ull, 0xe896a0d7e51e1566ull}, // 1e-134
    {0x0ace1474dc1d122eull, 0x915e2486ef32cd60ull}, // 1e-133
    {0x0d819992132456baull, 0xb5b5ada8aaff80b8ull}, // 1e-132
    {0x10e1fff697ed6c69ull, 0xe3231912d5bf60e6ull}, // 1e-131
    {0xca8d3ffa1ef463c1ull, 0x8df5efabc5979c8full}, // 1e-130
    {0xbd308ff8a6b17cb2ull, 0xb1736b96b6fd83b3ull}, // 1e-129
    {0xac7cb3f6d05ddbdeull, 0xddd0467c64bce4a0ull}, // 1e-128
    {0x6bcdf07a423aa96bull, 0x8aa22c0dbef60ee4ull}, // 1e-127
    {0x86c16c98d2c953c6ull, 0xad4ab7112eb3929dull}, // 1e-126
    {0xe871c7bf077ba8b7ull, 0xd89d64d57a607744ull}, // 1e-125
    {0x11471cd764ad4972ull, 0x87625f056c7c4a8bull}, // 1e-124
    {0xd598e40d3dd89bcfull, 0xa93af6c6c79b5d2dull}, // 1e-123
    {0x4aff1d108d4ec2c3ull, 0xd389b47879823479ull}, // 1e-122
    {0xcedf722a585139baull, 0x843610cb4bf160cbull}, // 1e-121
    {0xc2974eb4ee658828ull, 0xa54394fe1eedb8feull}, // 1e-120
    {0x733d226229feea32ull, 0xce947a3da6a9273eull}, // 1e-119
    {0x0806357d5a3f525full, 0x811ccc668829b887ull}, // 1e-118
    {0xca07c2dcb0cf26f7ull, 0xa163ff802a3426a8ull}, // 1e-117
    {0xfc89b393dd02f0b5ull, 0xc9bcff6034c13052ull}, // 1e-116
    {0xbbac2078d443ace2ull, 0xfc2c3f3841f17c67ull}, // 1e-115
    {0xd54b944b84aa4c0dull, 0x9d9ba7832936edc0ull}, // 1e-114
    {0x0a9e795e65d4df11ull, 0xc5029163f384a931ull}, // 1e-113
    {0x4d4617b5ff4a16d5ull, 0xf64335bcf065d37dull}, // 1e-112
    {0x504bced1bf8e4e45ull, 0x99ea0196163fa42eull}, // 1e-111
    {0xe45ec2862f71e1d6ull, 0xc06481fb9bcf8d39ull}, // 1e-110
    {0x5d767327bb4e5a4cull, 0xf07da27a82c37088ull}, // 1e-109
    {0x3a6a07f8d510f86full, 0x964e858c91ba2655ull}, // 1e-108
    {0x890489f70a55368bull, 0xbbe226efb628afeaull}, // 1e-107
    {0x2b45ac74ccea842eull, 0xeadab0aba3b2dbe5ull}, // 1e-106
    {0x3b0b8bc90012929dull, 0x92c8ae6b464fc96full}, // 1e-105
    {0x09ce6ebb40173744ull, 0xb77ada0617e3bbcbull}, // 1e-104
    {0xcc420a6a101d0515ull, 0xe55990879ddcaabdull}, // 1e-103
    {0x9fa946824a12232dull, 0x8f57fa54c2a9eab6ull}, // 1e-102
    {0x47939822dc96abf9ull, 0xb32df8e9f3546564ull}, // 1e-101
    {0x59787e2b93bc56f7ull, 0xdff9772470297ebdull}, // 1e-100
    {0x57eb4edb3c55b65aull, 0x8bfbea76c619ef36ull}, // 1e-99
    {0xede622920b6b23f1ull, 0xaefae51477a06b03ull}, // 1e-98
    {0xe95fab368e45ecedull, 0xdab99e59958885c4ull}, // 1e-97
    {0x11dbcb0218ebb414ull, 0x88b402f7fd75539bull}, // 1e-96
    {0xd652bdc29f26a119ull, 0xaae103b5fcd2a881ull}, // 1e-95
    {0x4be76d3346f0495full, 0xd59944a37c0752a2ull}, // 1e-94
    {0x6f70a4400c562ddbull, 0x857fcae62d8493a5ull}, // 1e-93
    {0xcb4ccd500f6bb952ull, 0xa6dfbd9fb8e5b88eull}, // 1e-92
    {0x7e2000a41346a7a7ull, 0xd097ad07a71f26b2ull}, // 1e-91
    {0x8ed400668c0c28c8ull, 0x825ecc24c873782full}, // 1e-90
    {0x728900802f0f32faull, 0xa2f67f2dfa90563bull}, // 1e-89
    {0x4f2b40a03ad2ffb9ull, 0xcbb41ef979346bcaull}, // 1e-88
    {0xe2f610c84987bfa8ull, 0xfea126b7d78186bcull}, // 1e-87
    {0x0dd9ca7d2df4d7c9ull, 0x9f24b832e6b0f436ull}, // 1e-86
    {0x91503d1c79720dbbull, 0xc6ede63fa05d3143ull}, // 1e-85
    {0x75a44c6397ce912aull, 0xf8a95fcf88747d94ull}, // 1e-84
    {0xc986afbe3ee11abaull, 0x9b69dbe1b548ce7cull}, // 1e-83
    {0xfbe85badce996168ull, 0xc24452da229b021bull}, // 1e-82
    {0xfae27299423fb9c3ull, 0xf2d56790ab41c2a2ull}, // 1e-81
    {0xdccd879fc967d41aull, 0x97c560ba6b0919a5ull}, // 1e-80
    {0x5400e987bbc1c920ull, 0xbdb6b8e905cb600full}, // 1e-79
    {0x290123e9aab23b68ull, 0xed246723473e3813ull}, // 1e-78
    {0xf9a0b6720aaf6521ull, 0x9436c0760c86e30bull}, // 1e-77
    {0xf808e40e8d5b3e69ull, 0xb94470938fa89bceull}, // 1e-76
    {0xb60b1d1230b20e04ull, 0xe7958cb87392c2c2ull}, // 1e-75
    {0xb1c6f22b5e6f48c2ull, 0x90bd77f3483bb9b9ull}, // 1e-74
    {0x1e38aeb6360b1af3ull, 0xb4ecd5f01a4aa828ull}, // 1e-73
    {0x25c6da63c38de1b0ull, 0xe2280b6c20dd5232ull}, // 1e-72
    {0x579c487e5a38ad0eull, 0x8d590723948a535full}, // 1e-71
    {0x2d835a9df0c6d851ull, 0xb0af48ec79ace837ull}, // 1e-70
    {0xf8e431456cf88e65ull, 0xdcdb1b2798182244ull}, // 1e-69
    {0x1b8e9ecb641b58ffull, 0x8a08f0f8bf0f156bull}, // 1e-68
    {0xe272467e3d222f3full, 0xac8b2d36eed2dac5ull}, // 1e-67
    {0x5b0ed81dcc6abb0full, 0xd7adf884aa879177ull}, // 1e-66
    {0x98e947129fc2b4e9ull, 0x86ccbb52ea94baeaull}, // 1e-65
    {0x3f2398d747b36224ull, 0xa87fea27a539e9a5ull}, // 1e-64
    {0x8eec7f0d19a03aadull, 0xd29fe4b18e88640eull}, // 1e-63
    {0x1953cf68300424acull, 0x83a3eeeef9153e89ull}, // 1e-62
    {0x5fa8c3423c052dd7ull, 0xa48ceaaab75a8e2bull}, // 1e-61
    {0x3792f412cb06794dull, 0xcdb02555653131b6ull}, // 1e-60
    {0xe2bbd88bbee40bd0ull, 0x808e17555f3ebf11ull}, // 1e-59
    {0x5b6aceaeae9d0ec4ull, 0xa0b19d2ab70e6ed6ull}, // 1e-58
    {0xf245825a5a445275ull, 0xc8de047564d20a8bull}, // 1e-57
    {0xeed6e2f0f0d56712ull, 0xfb158592be068d2eull}, // 1e-56
    {0x55464dd69685606bull, 0x9ced737bb6c4183dull}, // 1e-55
    {0xaa97e14c3c26b886ull, 0xc428d05aa4751e4cull}, // 1e-54
    {0xd53dd99f4b3066a8ull, 0xf53304714d9265dfull}, // 1e-53
    {0xe546a8038efe4029ull, 0x993fe2c6d07b7fabull}, // 1e-52
    {0xde98520472bdd033ull, 0xbf8fdb78849a5f96ull}, // 1e-51
    {0x963e66858f6d4440ull, 0xef73d256a5c0f77cull}, // 1e-50
    {0xdde7001379a44aa8ull, 0x95a8637627989aadull}, // 1e-49
    {0x5560c018580d5d52ull, 0xbb127c53b17ec159ull}, // 1e-48
    {0xaab8f01e6e10b4a6ull, 0xe9d71b689dde71afull}, // 1e-47
    {0xcab3961304ca70e8ull, 0x9226712162ab070dull}, // 1e-46
    {0x3d607b97c5fd0d22ull, 0xb6b00d69bb55c8d1ull}, // 1e-45
    {0x8cb89a7db77c506aull, 0xe45c10c42a2b3b05ull}, // 1e-44
    {0x77f3608e92adb242ull, 0x8eb98a7a9a5b04e3ull}, // 1e-43
    {0x55f038b237591ed3ull, 0xb267ed1940f1c61cull}, // 1e-42
    {0x6b6c46dec52f6688ull, 0xdf01e85f912e37a3ull}, // 1e-41
    {0x2323ac4b3b3da015ull, 0x8b61313bbabce2c6ull}, // 1e-40
    {0xabec975e0a0d081aull, 0xae397d8aa96c1b77ull}, // 1e-39
    {0x96e7bd358c904a21ull, 0xd9c7dced53c72255ull}, // 1e-38
    {0x7e50d64177da2e54ull, 0x881cea14545c7575ull}, // 1e-37
    {0xdde50bd1d5d0b9e9ull, 0xaa242499697392d2ull}, // 1e-36
    {0x955e4ec64b44e864ull, 0xd4ad2dbfc3d07787ull}, // 1e-35
    {0xbd5af13bef0b113eull, 0x84ec3c97da624ab4ull}, // 1e-34
    {0xecb1ad8aeacdd58eull, 0xa6274bbdd0fadd61ull}, // 1e-33
    {0x67de18eda5814af2ull, 0xcfb11ead453994baull}, // 1e-32
    {0x80eacf948770ced7ull, 0x81ceb32c4b43fcf4ull}, // 1e-31
    {0xa1258379a94d028dull, 0xa2425ff75e14fc31ull}, // 1e-30
    {0x096ee45813a04330ull, 0xcad2f7f5359a3b3eull}, // 1e-29
    {0x8bca9d6e188853fcull, 0xfd87b5f28300ca0dull}, // 1e-28
    {0x775ea264cf55347dull, 0x9e74d1b791e07e48ull}, // 1e-27
    {0x95364afe032a819dull, 0xc612062576589ddaull}, // 1e-26
    {0x3a83ddbd83f52204ull, 0xf79687aed3eec551ull}, // 1e-25
    {0xc4926a9672793542ull, 0x9abe14cd44753b52ull}, // 1e-24
    {0x75b7053c0f178293ull, 0xc16d9a0095928a27ull}, // 1e-23
    {0x5324c68b12dd6338ull, 0xf1c90080baf72cb1ull}, // 1e-22
    {0xd3f6fc16ebca5e03ull, 0x971da05074da7beeull}, // 1e-21
    {0x88f4bb1ca6bcf584ull, 0xbce5086492111aeaull}, // 1e-20
    {0x2b31e9e3d06c32e5ull, 0xec1e4a7db69561a5ull}, // 1e-19
    {0x3aff322e62439fcfull, 0x9392ee8e921d5d07ull}, // 1e-18
    {0x09befeb9fad487c2ull, 0xb877aa3236a4b449ull}, // 1e-17
    {0x4c2ebe687989a9b3ull, 0xe69594bec44de15bull}, // 1e-16
    {0x0f9d37014bf60a10ull, 0x901d7cf73ab0acd9ull}, // 1e-15
    {0x538484c19ef38c94ull, 0xb424dc35095cd80full}, // 1e-14
    {0x2865a5f206b06fb9ull, 0xe12e13424bb40e13ull}, // 1e-13
    {0xf93f87b7442e45d3ull, 0x8cbccc096f5088cbull}, // 1e-12
    {0xf78f69a51539d748ull, 0xafebff0bcb24aafeull}, // 1e-11
    {0xb573440e5a884d1bull, 0xdbe6fecebdedd5beull}, // 1e-10
    {0x31680a88f8953030ull, 0x89705f4136b4a597ull}, // 1e-9
    {0xfdc20d2b36ba7c3dull, 0xabcc77118461cefcull}, // 1e-8
    {0x3d32907604691b4cull, 0xd6bf94d5e57a42bcull}, // 1e-7
    {0xa63f9a49c2c1b10full, 0x8637bd05af6c69b5ull}, // 1e-6
    {0x0fcf80dc33721d53ull, 0xa7c5ac471b478423ull}, // 1e-5
    {0xd3c36113404ea4a8ull, 0xd1b71758e219652bull}, // 1e-4
    {0x645a1cac083126e9ull, 0x83126e978d4fdf3bull}, // 1e-3
    {0x3d70a3d70a3d70a3ull, 0xa3d70a3d70a3d70aull}, // 1e-2
    {0xccccccccccccccccull, 0xccccccccccccccccull}, // 1e-1
    {0x0000000000000000ull, 0x8000000000000000ull}, // 1e0
    {0x0000000000000000ull, 0xa000000000000000ull}, // 1e1
    {0x0000000000000000ull, 0xc800000000000000ull}, // 1e2
    {0x0000000000000000ull, 0xfa00000000000000ull}, // 1e3
    {0x0000000000000000ull, 0x9c40000000000000ull}, // 1e4
    {0x0000000000000000ull, 0xc350000000000000ull}, // 1e5
    {0x0000000000000000ull, 0xf424000000000000ull}, // 1e6
    {0x0000000000000000ull, 0x9896800000000000ull}, // 1e7
    {0x0000000000000000ull, 0xbebc200000000000ull}, // 1e8
    {0x0000000000000000ull, 0xee6b280000000000ull}, // 1e9
    {0x0000000000000000ull, 0x9502f90000000000ull}, // 1e10
    {0x0000000000000000ull, 0xba43b74000000000ull}, // 1e11
    {0x0000000000000000ull, 0xe8d4a51000000000ull}, // 1e12
    {0x0000000000000000ull, 0x9184e72a00000000ull}, // 1e13
    {0x0000000000000000ull, 0xb5e620f480000000ull}, // 1e14
    {0x0000000000000000ull, 0xe35fa931a0000000ull}, // 1e15
    {0x0000000000000000ull, 0x8e1bc9bf04000000ull}, // 1e16
    {0x0000000000000000ull, 0xb1a2bc2ec5000000ull}, // 1e17
    {0x0000000000000000ull, 0xde0b6b3a76400000ull}, // 1e18
    {0x0000000000000000ull, 0x8ac7230489e80000ull}, // 1e19
    {0x0000000000000000ull, 0xad78ebc5ac620000ull}, // 1e20
    {0x0000000000000000ull, 0xd8d726b7177a8000ull}, // 1e21
    {0x0000000000000000ull, 0x878678326eac9000ull}, // 1e22
    {0x0000000000000000ull, 0xa968163f0a57b400ull}, // 1e23
    {0x0000000000000000ull, 0xd3c21bcecceda100ull}, // 1e24
    {0x0000000000000000ull, 0x84595161401484a0ull}, // 1e25
    {0x0000000000000000ull, 0xa56fa5b99019a5c8ull}, // 1e26
    {0x0000000000000000ull, 0xcecb8f27f4200f3aull}, // 1e27
    {0x4000000000000000ull, 0x813f3978f8940984ull}, // 1e28
    {0x5000000000000000ull, 0xa18f07d736b90be5ull}, // 1e29
    {0xa400000000000000ull, 0xc9f2c9cd04674edeull}, // 1e30
    {0x4d00000000000000ull, 0xfc6f7c4045812296ull}, // 1e31
    {0xf020000000000000ull, 0x9dc5ada82b70b59dull}, // 1e32
    {0x6c28000000000000ull, 0xc5371912364ce305ull}, // 1e33
    {0xc732000000000000ull, 0xf684df56c3e01bc6ull}, // 1e34
    {0x3c7f400000000000ull, 0x9a130b963a6c115cull}, // 1e35
    {0x4b9f100000000000ull, 0xc097ce7bc90715b3ull}, // 1e36
    {0x1e86d40000000000ull, 0xf0bdc21abb48db20ull}, // 1e37
    {0x1314448000000000ull, 0x96769950b50d88f4ull}, // 1e38
    {0x17d955a000000000ull, 0xbc143fa4e250eb31ull}, // 1e39
    {0x5dcfab0800000000ull, 0xeb194f8e1ae525fdull}, // 1e40
    {0x5aa1cae500000000ull, 0x92efd1b8d0cf37beull}, // 1e41
    {0xf14a3d9e40000000ull, 0xb7abc627050305adull}, // 1e42
    {0x6d9ccd05d0000000ull, 0xe596b7b0c643c719ull}, // 1e43
    {0xe4820023a2000000ull, 0x8f7e32ce7bea5c6full}, // 1e44
    {0xdda2802c8a800000ull, 0xb35dbf821ae4f38bull}, // 1e45
    {0xd50b2037ad200000ull, 0xe0352f62a19e306eull}, // 1e46
    {0x4526f422cc340000ull, 0x8c213d9da502de45ull}, // 1e47
    {0x9670b12b7f410000ull, 0xaf298d050e4395d6ull}, // 1e48
    {0x3c0cdd765f114000ull, 0xdaf3f04651d47b4cull}, // 1e49
    {0xa5880a69fb6ac800ull, 0x88d8762bf324cd0full}, // 1e50
    {0x8eea0d047a457a00ull, 0xab0e93b6efee0053ull}, // 1e51
    {0x72a4904598d6d880ull, 0xd5d238a4abe98068ull}, // 1e52
    {0x47a6da2b7f864750ull, 0x85a36366eb71f041ull}, // 1e53
    {0x999090b65f67d924ull, 0xa70c3c40a64e6c51ull}, // 1e54
    {0xfff4b4e3f741cf6dull, 0xd0cf4b50cfe20765ull}, // 1e55
    {0xbff8f10e7a8921a4ull, 0x82818f1281ed449full}, // 1e56
    {0xaff72d52192b6a0dull, 0xa321f2d7226895c7ull}, // 1e57
    {0x9bf4f8a69f764490ull, 0xcbea6f8ceb02bb39ull}, // 1e58
    {0x02f236d04753d5b4ull, 0xfee50b7025c36a08ull}, // 1e59
    {0x01d762422c946590ull, 0x9f4f2726179a2245ull}, // 1e60
    {0x424d3ad2b7b97ef5ull, 0xc722f0ef9d80aad6ull}, // 1e61
    {0xd2e0898765a7deb2ull, 0xf8ebad2b84e0d58bull}, // 1e62
    {0x63cc55f49f88eb2full, 0x9b934c3b330c8577ull}, // 1e63
    {0x3cbf6b71c76b25fbull, 0xc2781f49ffcfa6d5ull}, // 1e64
    {0x8bef464e3945ef7aull, 0xf316271c7fc3908aull}, // 1e65
    {0x97758bf0e3cbb5acull, 0x97edd871cfda3a56ull}, // 1e66
    {0x3d52eeed1cbea317ull, 0xbde94e8e43d0c8ecull}, // 1e67
    {0x4ca7aaa863ee4bddull, 0xed63a231d4c4fb27ull}, // 1e68
    {0x8fe8caa93e74ef6aull, 0x945e455f24fb1cf8ull}, // 1e69
    {0xb3e2fd538e122b44ull, 0xb975d6b6ee39e436ull}, // 1e70
    {0x60dbbca87196b616ull, 0xe7d34c64a9c85d44ull}, // 1e71
    {0xbc8955e946fe31cdull, 0x90e40fbeea1d3a4aull}, // 1e72
    {0x6babab6398bdbe41ull, 0xb51d13aea4a488ddull}, // 1e73
    {0xc696963c7eed2dd1ull, 0xe264589a4dcdab14ull}, // 1e74
    {0xfc1e1de5cf543ca2ull, 0x8d7eb76070a08aecull}, // 1e75
    {0x3b25a55f43294bcbull, 0xb0de65388cc8ada8ull}, // 1e76
    {0x49ef0eb713f39ebeull, 0xdd15fe86affad912ull}, // 1e77
    {0x6e3569326c784337ull, 0x8a2dbf142dfcc7abull}, // 1e78
    {0x49c2c37f07965404ull, 0xacb92ed9397bf996ull}, // 1e79
    {0xdc33745ec97be906ull, 0xd7e77a8f87daf7fbull}, // 1e80
    {0x69a028bb3ded71a3ull, 0x86f0ac99b4e8dafdull}, // 1e81
    {0xc40832ea0d68ce0cull, 0xa8acd7c0222311bcull}, // 1e82
    {0xf50a3fa490c30190ull, 0xd2d80db02aabd62bull}, // 1e83
    {0x792667c6da79e0faull, 0x83c7088e1aab65dbull}, // 1e84
    {0x577001b891185938ull, 0xa4b8cab1a1563f52ull}, // 1e85
    {0xed4c0226b55e6f86ull, 0xcde6fd5e09abcf26ull}, // 1e86
    {0x544f8158315b05b4ull, 0x80b05e5ac60b6178ull}, // 1e87
    {0x696361ae3db1c721ull, 0xa0dc75f1778e39d6ull}, // 1e88
    {0x03bc3a19cd1e38e9ull, 0xc913936dd571c84cull}, // 1e89
    {0x04ab48a04065c723ull, 0xfb5878494ace3a5full}, // 1e90
    {0x62eb0d64283f9c76ull, 0x9d174b2dcec0e47bull}, // 1e91
    {0x3ba5d0bd324f8394ull, 0xc45d1df942711d9aull}, // 1e92
    {0xca8f44ec7ee36479ull, 0xf5746577930d6500ull}, // 1e93
    {0x7e998b13cf4e1ecbull, 0x9968bf6abbe85f20ull}, // 1e94
    {0x9e3fedd8c321a67eull, 0xbfc2ef456ae276e8ull}, // 1e95
    {0xc5cfe94ef3ea101eull, 0xefb3ab16c59b14a2ull}, // 1e96
    {0xbba1f1d158724a12ull, 0x95d04aee3b80ece5ull}, // 1e97
    {0x2a8a6e45ae8edc97ull, 0xbb445da9ca61281full}, // 1e98
    {0xf52d09d71a3293bdull, 0xea1575143cf97226ull}, // 1e99
    {0x593c2626705f9c56ull, 0x924d692ca61be758ull}, // 1e100
    {0x6f8b2fb00c77836cull, 0xb6e0c377cfa2e12eull}, // 1e101
    {0x0b6dfb9c0f956447ull, 0xe498f455c38b997aull}, // 1e102
    {0x4724bd4189bd5eacull, 0x8edf98b59a373fecull}, // 1e103
    {0x58edec91ec2cb657ull, 0xb2977ee300c50fe7ull}, // 1e104
    {0x2f2967b66737e3edull, 0xdf3d5e9bc0f653e1ull}, // 1e105
    {0xbd79e0d20082ee74ull, 0x8b865b215899f46cull}, // 1e106
    {0xecd8590680a3aa11ull, 0xae67f1e9aec07187ull}, // 1e107
    {0xe80e6f4820cc9495ull, 0xda01ee641a708de9ull}, // 1e108
    {0x3109058d147fdcddull, 0x884134fe908658b2ull}, // 1e109
    {0xbd4b46f0599fd415ull, 0xaa51823e34a7eedeull}, // 1e110
    {0x6c9e18ac7007c91aull, 0xd4e5e2cdc1d1ea96ull}, // 1e111
    {0x03e2cf6bc604ddb0ull, 0x850fadc09923329eull}, // 1e112
    {0x84db8346b786151cull, 0xa6539930bf6bff45ull}, // 1e113
    {0xe612641865679a63ull, 0xcfe87f7cef46ff16ull}, // 1e114
    {0x4fcb7e8f3f60c07eull, 0x81f14fae158c5f6eull}, // 1e115
    {0xe3be5e330f38f09dull, 0xa26da3999aef7749ull}, // 1e116
    {0x5cadf5bfd3072cc5ull, 0xcb090c8001ab551cull}, // 1e117
    {0x73d9732fc7c8f7f6ull, 0xfdcb4fa002162a63ull}, // 1e118
    {0x2867e7fddcdd9afaull, 0x9e9f11c4014dda7eull}, // 1e119
    {0xb281e1fd541501b8ull, 0xc646d63501a1511dull}, // 1e120
    {0x1f225a7ca91a4226ull, 0xf7d88bc24209a565ull}, // 1e121
    {0x3375788de9b06958ull, 0x9ae757596946075full}, // 1e122
    {0x0052d6b1641c83aeull, 0xc1a12d2fc3978937ull}, // 1e123
    {0xc0678c5dbd23a49aull, 0xf209787bb47d6b84ull}, // 1e124
    {0xf840b7ba963646e0ull, 0x9745eb4d50ce6332ull}, // 1e125
    {0xb650e5a93bc3d898ull, 0xbd176620a501fbffull}, // 1e126
    {0xa3e51f138ab4cebeull, 0xec5d3fa8ce427affull}, // 1e127
    {0xc66f336c36b10137ull, 0x93ba47c980e98cdfull}, // 1e128
    {0xb80b0047445d4184ull, 0xb8a8d9bbe123f017ull}, // 1e129
    {0xa60dc059157491e5ull, 0xe6d3102ad96cec1dull}, // 1e130
    {0x87c89837ad68db2full, 0x9043ea1ac7e41392ull}, // 1e131
    {0x29babe4598c311fbull, 0xb454e4a179dd1877ull}, // 1e132
    {0xf4296dd6fef3d67aull, 0xe16a1dc9d8545e94ull}, // 1e133
    {0x1899e4a65f58660cull, 0x8ce2529e2734bb1dull}, // 1e134
    {0x5ec05dcff72e7f8full, 0xb01ae745b101e9e4ull}, // 1e135
    {0x76707543f4fa1f73ull, 0xdc21a1171d42645dull}, // 1e136
    {0x6a06494a791c53a8ull, 0x899504ae72497ebaull}, // 1e137
    {0x0487db9d17636892ull, 0xabfa45da0edbde69ull}, // 1e138
    {0x45a9d2845d3c42b6ull, 0xd6f8d7509292d603ull}, // 1e139
    {0x0b8a2392ba45a9b2ull, 0x865b86925b9bc5c2ull}, // 1e140
    {0x8e6cac7768d7141eull, 0xa7f26836f282b732ull}, // 1e141
    {0x3207d795430cd926ull, 0xd1ef0244af2364ffull}, // 1e142
    {0x7f44e6bd49e807b8ull, 0x8335616aed761f1full}, // 1e143
    {0x5f16206c9c6209a6ull, 0xa402b9c5a8d3a6e7ull}, // 1e144
    {0x36dba887c37a8c0full, 0xcd036837130890a1ull}, // 1e145
    {0xc2494954da2c9789ull, 0x802221226be55a64ull}, // 1e146
    {0xf2db9baa10b7bd6cull, 0xa02aa96b06deb0fdull}, // 1e147
    {0x6f92829494e5acc7ull, 0xc83553c5c8965d3dull}, // 1e148
    {0xcb772339ba1f17f9ull, 0xfa42a8b73abbf48cull}, // 1e149
    {0xff2a760414536efbull, 0x9c69a97284b578d7ull}, // 1e150
    {0xfef5138519684abaull, 0xc38413cf25e2d70dull}, // 1e151
    {0x7eb258665fc25d69ull, 0xf46518c2ef5b8cd1ull}, // 1e152
    {0xef2f773ffbd97a61ull, 0x98bf2f79d5993802ull}, // 1e153
    {0xaafb550ffacfd8faull, 0xbeeefb584aff8603ull}, // 1e154
    {0x95ba2a53f983cf38ull, 0xeeaaba2e5dbf6784ull}, // 1e155
    {0xdd945a747bf26183ull, 0x952ab45cfa97a0b2ull}, // 1e156
    {0x94f971119aeef9e4ull, 0xba756174393d88dfull}, // 1e157
    {0x7a37cd5601aab85dull, 0xe912b9d1478ceb17ull}, // 1e158
    {0xac62e055c10ab33aull, 0x91abb422ccb812eeull}, // 1e159
    {0x577b986b314d6009ull, 0xb616a12b7fe617aaull}, // 1e160
    {0xed5a7e85fda0b80bull, 0xe39c49765fdf9d94ull}, // 1e161
    {0x14588f13be847307ull, 0x8e41ade9fbebc27dull}, // 1e162
    {0x596eb2d8ae258fc8ull, 0xb1d219647ae6b31cull}, // 1e163
    {0x6fca5f8ed9aef3bbull, 0xde469fbd99a05fe3ull}, // 1e164
    {0x25de7bb9480d5854ull, 0x8aec23d680043beeull}, // 1e165
    {0xaf561aa79a10ae6aull, 0xada72ccc20054ae9ull}, // 1e166
    {0x1b2ba1518094da04ull, 0xd910f7ff28069da4ull}, // 1e167
    {0x90fb44d2f05d0842ull, 0x87aa9aff79042286ull}, // 1e168
    {0x353a1607ac744a53ull, 0xa99541bf57452b28ull}, // 1e169
    {0x42889b8997915ce8ull, 0xd3fa922f2d1675f2ull}, // 1e170
    {0x69956135febada11ull, 0x847c9b5d7c2e09b7ull}, // 1e171
    {0x43fab9837e699095ull, 0xa59bc234db398c25ull}, // 1e172
    {0x94f967e45e03f4bbull, 0xcf02b2c21207ef2eull}, // 1e173
    {0x1d1be0eebac278f5ull, 0x8161afb94b44f57dull}, // 1e174
    {0x6462d92a69731732ull, 0xa1ba1ba79e1632dcull}, // 1e175
    {0x7d7b8f7503cfdcfeull, 0xca28a291859bbf93ull}, // 1e176
    {0x5cda735244c3d43eull, 0xfcb2cb35e702af78ull}, // 1e177
    {0x3a0888136afa64a7ull, 0x9defbf01b061adabull}, // 1e178
    {0x088aaa1845b8fdd0ull, 0xc56baec21c7a1916ull}, // 1e179
    {0x8aad549e57273d45ull, 0xf6c69a72a3989f5bull}, // 1e180
    {0x36ac54e2f678864bull, 0x9a3c2087a63f6399ull}, // 1e181
    {0x84576a1bb416a7ddull, 0xc0cb28a98fcf3c7full}, // 1e182
    {0x656d44a2a11c51d5ull, 0xf0fdf2d3f3c30b9full}, // 1e183
    {0x9f644ae5a4b1b325ull, 0x969eb7c47859e743ull}, // 1e184
    {0x873d5d9f0dde1feeull, 0xbc4665b596706114ull}, // 1e185
    {0xa90cb506d155a7eaull, 0xeb57ff22fc0c7959ull}, // 1e186
    {0x09a7f12442d588f2ull, 0x9316ff75dd87cbd8ull}, // 1e187
    {0x0c11ed6d538aeb2full, 0xb7dcbf5354e9beceull}, // 1e188
    {0x8f1668c8a86da5faull, 0xe5d3ef282a242e81ull}, // 1e189
    {0xf96e017d694487bcull, 0x8fa475791a569d10ull}, // 1e190
    {0x37c981dcc395a9acull, 0xb38d92d760ec4455ull}, // 1e191
    {0x85bbe253f47b1417ull, 0xe070f78d3927556aull}, // 1e192
    {0x93956d7478ccec8eull, 0x8c469ab843b89562ull}, // 1e193
    {0x387ac8d1970027b2ull, 0xaf58416654a6babbull}, // 1e194
    {0x06997b05fcc0319eull, 0xdb2e51bfe9d0696aull}, // 1e195
    {0x441fece3bdf81f03ull, 0x88fcf317f22241e2ull}, // 1e196
    {0xd527e81cad7626c3ull, 0xab3c2fddeeaad25aull}, // 1e197
    {0x8a71e223d8d3b074ull, 0xd60b3bd56a5586f1ull}, // 1e198
    {0xf6872d5667844e49ull, 0x85c7056562757456ull}, // 1e199
    {0xb428f8ac016561dbull, 0xa738c6bebb12d16cull}, // 1e200
    {0xe13336d701beba52ull, 0xd106f86e69d785c7ull}, // 1e201
    {0xecc0024661173473ull, 0x82a45b450226b39cull}, // 1e202
    {0x27f002d7f95d0190ull, 0xa34d721642b06084ull}, // 1e203
    {0x31ec038df7b441f4ull, 0xcc20ce9bd35c78a5ull}, // 1e204
    {0x7e67047175a15271ull, 0xff290242c83396ceull}, // 1e205
    {0x0f0062c6e984d386ull, 0x9f79a169bd203e41ull}, // 1e206
    {0x52c07b78a3e60868ull, 0xc75809c42c684dd1ull}, // 1e207
    {0xa7709a56ccdf8a82ull, 0xf92e0c3537826145ull}, // 1e208
    {0x88a66076400bb691ull, 0x9bbcc7a142b17ccbull}, // 1e209
    {0x6acff893d00ea435ull, 0xc2abf989935ddbfeull}, // 1e210
    {0x0583f6b8c4124d43ull, 0xf356f7ebf83552feull}, // 1e211
    {0xc3727a337a8b704aull, 0x98165af37b2153deull}, // 1e212
    {0x744f18c0592e4c5cull, 0xbe1bf1b059e9a8d6ull}, // 1e213
    {0x1162def06f79df73ull, 0xeda2ee1c7064130cull}, // 1e214
    {0x8addcb5645ac2ba8ull, 0x9485d4d1c63e8be7ull}, // 1e215
    {0x6d953e2bd7173692ull, 0xb9a74a0637ce2ee1ull}, // 1e216
    {0xc8fa8db6ccdd0437ull, 0xe8111c87c5c1ba99ull}, // 1e217
    {0x1d9c9892400a22a2ull, 0x910ab1d4db9914a0ull}, // 1e218
    {0x2503beb6d00cab4bull, 0xb54d5e4a127f59c8ull}, // 1e219
    {0x2e44ae64840fd61dull, 0xe2a0b5dc971f303aull}, // 1e220
    {0x5ceaecfed289e5d2ull, 0x8da471a9de737e24ull}, // 1e221
    {0x7425a83e872c5f47ull, 0xb10d8e1456105dadull}, // 1e222
    {0xd12f124e28f77719ull, 0xdd50f1996b947518ull}, // 1e223
    {0x82bd6b70d99aaa6full, 0x8a5296ffe33cc92full}, // 1e224
    {0x636cc64d1001550bull, 0xace73cbfdc0bfb7bull}, // 1e225
    {0x3c47f7e05401aa4eull, 0xd8210befd30efa5aull}, // 1e226
    {0x65acfaec34810a71ull, 0x8714a775e3e95c78ull}, // 1e227
    {0x7f1839a741a14d0dull, 0xa8d9d1535ce3b396ull}, // 1e228
    {0x1ede48111209a050ull, 0xd31045a8341ca07cull}, // 1e229
    {0x934aed0aab460432ull, 0x83ea2b892091e44dull}, // 1e230
    {0xf81da84d5617853full, 0xa4e4b66b68b65d60ull}, // 1e231
    {0x36251260ab9d668eull, 0xce1de40642e3f4b9ull}, // 1e232
    {0xc1d72b7c6b426019ull, 0x80d2ae83e9ce78f3ull}, // 1e233
    {0xb24cf65b8612f81full, 0xa1075a24e4421730ull}, // 1e234
    {0xdee033f26797b627ull, 0xc94930ae1d529cfcull}, // 1e235
    {0x169840ef017da3b1ull, 0xfb9b7cd9a4a7443cull}, // 1e236
    {0x8e1f289560ee864eull, 0x9d412e0806e88aa5ull}, // 1e237
    {0xf1a6f2bab92a27e2ull, 0xc491798a08a2ad4eull}, // 1e238
    {0xae10af696774b1dbull, 0xf5b5d7ec8acb58a2ull}, // 1e239
    {0xacca6da1e0a8ef29ull, 0x9991a6f3d6bf1765ull}, // 1e240
    {0x17fd090a58d32af3ull, 0xbff610b0cc6edd3full}, // 1e241
    {0xddfc4b4cef07f5b0ull, 0xeff394dcff8a948eull}, // 1e242
    {0x4abdaf101564f98eull, 0x95f83d0a1fb69cd9ull}, // 1e243
    {0x9d6d1ad41abe37f1ull, 0xbb764c4ca7a4440full}, // 1e244
    {0x84c86189216dc5edull, 0xea53df5fd18d5513ull}, // 1e245
    {0x32fd3cf5b4e49bb4ull, 0x92746b9be2f8552cull}, // 1e246
    {0x3fbc8c33221dc2a1ull, 0xb7118682dbb66a77ull}, // 1e247
    {0x0fabaf3feaa5334aull, 0xe4d5e82392a40515ull}, // 1e248
    {0x29cb4d87f2a7400eull, 0x8f05b1163ba6832dull}, // 1e249
    {0x743e20e9ef511012ull, 0xb2c71d5bca9023f8ull}, // 1e250
    {0x914da9246b255416ull, 0xdf78e4b2bd342cf6ull}, // 1e251
    {0x1ad089b6c2f7548eull, 0x8bab8eefb6409c1aull}, // 1e252
    {0xa184ac2473b529b1ull, 0xae9672aba3d0c320ull}, // 1e253
    {0xc9e5d72d90a2741eull, 0xda3c0f568cc4f3e8ull}, // 1e254
    {0x7e2fa67c7a658892ull, 0x8865899617fb1871ull}, // 1e255
    {0xddbb901b98feeab7ull, 0xaa7eebfb9df9de8dull}, // 1e256
    {0x552a74227f3ea565ull, 0xd51ea6fa85785631ull}, // 1e257
    {0xd53a88958f87275full, 0x8533285c936b35deull}, // 1e258
    {0x8a892abaf368f137ull, 0xa67ff273b8460356ull}, // 1e259
    {0x2d2b7569b0432d85ull, 0xd01fef10a657842cull}, // 1e260
    {0x9c3b29620e29fc73ull, 0x8213f56a67f6b29bull}, // 1e261
    {0x8349f3ba91b47b8full, 0xa298f2c501f45f42ull}, // 1e262
    {0x241c70a936219a73ull, 0xcb3f2f7642717713ull}, // 1e263
    {0xed238cd383aa0110ull, 0xfe0efb53d30dd4d7ull}, // 1e264
    {0xf4363804324a40aaull, 0x9ec95d1463e8a506ull}, // 1e265
    {0xb143c6053edcd0d5ull, 0xc67bb4597ce2ce48ull}, // 1e266
    {0xdd94b7868e94050aull, 0xf81aa16fdc1b81daull}, // 1e267
    {0xca7cf2b4191c8326ull, 0x9b10a4e5e9913128ull}, // 1e268
    {0xfd1c2f611f63a3f0ull, 0xc1d4ce1f63f57d72ull}, // 1e269
    {0xbc633b39673c8cecull, 0xf24a01a73cf2dccfull}, // 1e270
    {0xd5be0503e085d813ull, 0x976e41088617ca01ull}, // 1e271
    {0x4b2d8644d8a74e18ull, 0xbd49d14aa79dbc82ull}, // 1e272
    {0xddf8e7d60ed1219eull, 0xec9c459d51852ba2ull}, // 1e273
    {0xcabb90e5c942b503ull, 0x93e1ab8252f33b45ull}, // 1e274
    {0x3d6a751f3b936243ull, 0xb8da1662e7b00a17ull}, // 1e275
    {0x0cc512670a783ad4ull, 0xe7109bfba19c0c9dull}, // 1e276
    {0x27fb2b80668b24c5ull, 0x906a617d450187e2ull}, // 1e277
    {0xb1f9f660802dedf6ull, 0xb484f9dc9641e9daull}, // 1e278
    {0x5e7873f8a0396973ull, 0xe1a63853bbd26451ull}, // 1e279
    {0xdb0b487b6423e1e8ull, 0x8d07e33455637eb2ull}, // 1e280
    {0x91ce1a9a3d2cda62ull, 0xb049dc016abc5e5full}, // 1e281
    {0x7641a140cc7810fbull, 0xdc5c5301c56b75f7ull}, // 1e282
    {0xa9e904c87fcb0a9dull, 0x89b9b3e11b6329baull}, // 1e283
    {0x546345fa9fbdcd44ull, 0xac2820d9623bf429ull}, // 1e284
    {0xa97c177947ad4095ull, 0xd732290fbacaf133ull}, // 1e285
    {0x49ed8eabcccc485dull, 0x867f59a9d4bed6c0ull}, // 1e286
    {0x5c68f256bfff5a74ull, 0xa81f301449ee8c70ull}, // 1e287
    {0x73832eec6fff3111ull, 0xd226fc195c6a2f8cull}, // 1e288
    {0xc831fd53c5ff7eabull, 0x83585d8fd9c25db7ull}, // 1e289
    {0xba3e7ca8b77f5e55ull, 0xa42e74f3d032f525ull}, // 1e290
    {0x28ce1bd2e55f35ebull, 0xcd3a1230c43fb26full}, // 1e291
    {0x7980d163cf5b81b3ull, 0x80444b5e7aa7cf85ull}, // 1e292
    {0xd7e105bcc332621full, 0xa0555e361951c366ull}, // 1e293
    {0x8dd9472bf3fefaa7ull, 0xc86ab5c39fa63440ull}, // 1e294
    {0xb14f98f6f0feb951ull, 0xfa856334878fc150ull}, // 1e295
    {0x6ed1bf9a569f33d3ull, 0x9c935e00d4b9d8d2ull}, // 1e296
    {0x0a862f80ec4700c8ull, 0xc3b8358109e84f07ull}, // 1e297
    {0xcd27bb612758c0faull, 0xf4a642e14c6262c8ull}, // 1e298
    {0x8038d51cb897789cull, 0x98e7e9cccfbd7dbdull}, // 1e299
    {0xe0470a63e6bd56c3ull, 0xbf21e44003acdd2cull}, // 1e300
    {0x1858ccfce06cac74ull, 0xeeea5d5004981478ull}, // 1e301
    {0x0f37801e0c43ebc8ull, 0x95527a5202df0ccbull}, // 1e302
    {0xd30560258f54e6baull, 0xbaa718e68396cffdull}, // 1e303
    {0x47c6b82ef32a2069ull, 0xe950df20247c83fdull}, // 1e304
    {0x4cdc331d57fa5441ull, 0x91d28b7416cdd27eull}, // 1e305
    {0xe0133fe4adf8e952ull, 0xb6472e511c81471dull}, // 1e306
    {0x58180fddd97723a6ull, 0xe3d8f9e563a198e5ull}, // 1e307
    {0x570f09eaa7ea7648ull, 0x8e679c2f5e44ff8full}, // 1e308
    {0x2cd2cc6551e513daull, 0xb201833b35d63f73ull}, // 1e309
    {0xf8077f7ea65e58d1ull, 0xde81e40a034bcf4full}, // 1e310
    {0xfb04afaf27faf782ull, 0x8b112e86420f6191ull}, // 1e311
    {0x79c5db9af1f9b563ull, 0xadd57a27d29339f6ull}, // 1e312
    {0x18375281ae7822bcull, 0xd94ad8b1c7380874ull}, // 1e313
    {0x8f2293910d0b15b5ull, 0x87cec76f1c830548ull}, // 1e314
    {0xb2eb3875504ddb22ull, 0xa9c2794ae3a3c69aull}, // 1e315
    {0x5fa60692a46151ebull, 0xd433179d9c8cb841ull}, // 1e316
    {0xdbc7c41ba6bcd333ull, 0x849feec281d7f328ull}, // 1e317
    {0x12b9b522906c0800ull, 0xa5c7ea73224deff3ull}, // 1e318
    {0xd768226b34870a00ull, 0xcf39e50feae16befull}, // 1e319
    {0xe6a1158300d46640ull, 0x81842f29f2cce375ull}, // 1e320
    {0x60495ae3c1097fd0ull, 0xa1e53af46f801c53ull}, // 1e321
    {0x385bb19cb14bdfc4ull, 0xca5e89b18b602368ull}, // 1e322
    {0x46729e03dd9ed7b5ull, 0xfcf62c1dee382c42ull}, // 1e323
    {0x6c07a2c26a8346d1ull, 0x9e19db92b4e31ba9ull}, // 1e324
    {0xc7098b7305241885ull, 0xc5a05277621be293ull}, // 1e325
    {0xb8cbee4fc66d1ea7ull, 0xf70867153aa2db38ull}, // 1e326
    {0x737f74f1dc043328ull, 0x9a65406d44a5c903ull}, // 1e327
    {0x505f522e53053ff2ull, 0xc0fe908895cf3b44ull}, // 1e328
    {0x647726b9e7c68fefull, 0xf13e34aabb430a15ull}, // 1e329
    {0x5eca783430dc19f5ull, 0x96c6e0eab509e64dull}, // 1e330
    {0xb67d16413d132072ull, 0xbc789925624c5fe0ull}, // 1e331
    {0xe41c5bd18c57e88full, 0xeb96bf6ebadf77d8ull}, // 1e332
    {0x8e91b962f7b6f159ull, 0x933e37a534cbaae7ull}, // 1e333
    {0x723627bbb5a4adb0ull, 0xb80dc58e81fe95a1ull}, // 1e334
    {0xcec3b1aaa30dd91cull, 0xe61136f2227e3b09ull}, // 1e335
    {0x213a4f0aa5e8a7b1ull, 0x8fcac257558ee4e6ull}, // 1e336
    {0xa988e2cd4f62d19dull, 0xb3bd72ed2af29e1full}, // 1e337
    {0x93eb1b80a33b8605ull, 0xe0accfa875af45a7ull}, // 1e338
    {0xbc72f130660533c3ull, 0x8c6c01c9498d8b88ull}, // 1e339
    {0xeb8fad7c7f8680b4ull, 0xaf87023b9bf0ee6aull}, // 1e340
    {0xa67398db9f6820e1ull, 0xdb68c2ca82ed2a05ull}, // 1e341
    {0x88083f8943a1148cull, 0x892179be91d43a43ull}, // 1e342
    {0x6a0a4f6b948959b0ull, 0xab69d82e364948d4ull}, // 1e343
    {0x848ce34679abb01cull, 0xd6444e39c3db9b09ull}, // 1e344
    {0xf2d80e0c0c0b4e11ull, 0x85eab0e41a6940e5ull}, // 1e345
    {0x6f8e118f0f0e2195ull, 0xa7655d1d2103911full}, // 1e346
    {0x4b7195f2d2d1a9fbull, 0xd13eb46469447567ull}, // 1e347
};

// Powers of ten that doubles hold exactly.
const double exact_pow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,
                                1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                1e12, 1e13, 1e14, 1e15, 1e16, 1e17,
                                1e18, 1e19, 1e20, 1e21, 1e22};

inline bool is_digit(char c) { return (unsigned char)(c - '0') < 10; }
inline bool is_space(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' ||
           c == '\f';
}

// The double nearest to man * 10^e10 (man != 0) by a 128-bit product with
// the truncated power of ten (the method of Eisel and Lemire). Returns false
// whenever the product cannot decide the rounding, and for results that
// would be subnormal or infinite: the caller then converts exactly.
bool product_value(uint64_t man, int64_t e10, double *out) {
    if (e10 < pow10_min || e10 > pow10_max) return false;
    int clz = __builtin_clzll(man);
    man <<= clz;
    // floor(e10 * log2(10)) + 64 + bias, less the normalising shift.
    int64_t exp2 = ((217706 * e10) >> 16) + 64 + 1023 - clz;
    const uint64_t *pw = pow10_128[e10 - pow10_min];
    unsigned __int128 x = (unsigned __int128)man * pw[1];
    uint64_t hi = (uint64_t)(x >> 64), lo = (uint64_t)x;
    if ((hi & 0x1FF) == 0x1FF && lo + man < man) {
        // The low bits may carry into the kept ones: widen by the second
        // word of the power.
        unsigned __int128 y = (unsigned __int128)man * pw[0];
        uint64_t yhi = (uint64_t)(y >> 64), ylo = (uint64_t)y;
        uint64_t mlo = lo + yhi, mhi = hi;
        if (mlo < lo) mhi++;
        if ((mhi & 0x1FF) == 0x1FF && mlo + 1 == 0 && ylo + man < man)
            return false;
        hi = mhi, lo = mlo;
    }
    uint64_t msb = hi >> 63;
    uint64_t mant = hi >> (msb + 9);  // 54 bits: one beyond the double's
    exp2 -= (int64_t)(1 ^ msb);
    // Exactly halfway between two doubles, as far as the product can tell.
    if (lo == 0 && (hi & 0x1FF) == 0 && (mant & 3) == 1) return false;
    mant += mant & 1;
    mant >>= 1;
    if (mant >> 53) {
        mant >>= 1;
        exp2++;
    }
    if (exp2 <= 0 || exp2 >= 0x7FF) return false;
    uint64_t bits = ((uint64_t)exp2 << 52) | (mant & 0x000FFFFFFFFFFFFFull);
    memcpy(out, &bits, 8);
    return true;
}

// A decimal number taken one character at a time, for numbers of any
// length: keeps the first max_digits significant digits, and one more
// nonzero digit when any later digit is nonzero. Every rounding boundary
// between doubles is a decimal of at most 767 significant digits, so the
// shortened number rounds as the whole one does.
class LongDecimal {
public:
    // Takes c if it continues the number; false when the number has ended.
    bool push(char c) {
        switch (state_) {
        case START:
            if (c == '+' || c == '-') {
                negative_ = c == '-';
                state_ = SIGN;
                return true;
            }
            // fall through
        case SIGN:
        case INTEGER:
            if (is_digit(c)) {
                digit(c, false);
                state_ = INTEGER;
                return true;
            }
            if (c == '.') {
                state_ = FRACTION;
                return true;
            }
            break;
        case FRACTION:
            if (is_digit(c)) {
                digit(c, true);
                return true;
            }
            break;
        case MARK:
            if (c == '+' || c == '-') {
                exp_negative_ = c == '-';
                state_ = EXP_SIGN;
                return true;
            }
            // fall through
        case EXP_SIGN:
        case EXPONENT:
            if (is_digit(c)) {
                if (exponent_ < 1000000000) exponent_ = exponent_ * 10 + (c - '0');
                state_ = EXPONENT;
                return true;
            }
            if (state_ != EXPONENT) dangling_ = true;
            state_ = DONE;
            return false;
        case DONE:
            return false;
        }
        if ((state_ == INTEGER || state_ == FRACTION) && digits_seen_ &&
            (c == 'e' || c == 'E')) {
            state_ = MARK;
            return true;
        }
        state_ = DONE;
        return false;
    }
    // The number ends here (no more characters).
    void finish() {
        if (state_ == MARK || state_ == EXP_SIGN) dangling_ = true;
        state_ = DONE;
    }
    bool converts() const { return digits_seen_; }
    // An exponent mark (and sign) was taken without exponent digits: it is
    // not part of the number, and the text after the number begins with it.
    bool dangling() const { return dangling_; }
    double value() const {
        if (count_ == 0) return negative_ ? -0.0 : 0.0;
        int64_t e = point_ + (exp_negative_ ? -exponent_ : exponent_);
        if (e > 100000) e = 100000;
        if (e < -100000) e = -100000;
        char text[max_digits + 32];
        int n = 0;
        if (negative_) text[n++] = '-';
        text[n++] = '0';
        text[n++] = '.';
        memcpy(text + n, digits_, count_);
        n += count_;
        if (sticky_) text[n++] = '1';
        snprintf(text + n, sizeof text - n, "e%lld", (long long)e);
        return strtod(text, nullptr);
    }

private:
    static const int max_digits = 800;
    enum State { START, SIGN, INTEGER, FRACTION, MARK, EXP_SIGN, EXPONENT, DONE };

    // The number is 0.digits_ times 10^point_, then the exponent.
    void digit(char c, bool fraction) {
        digits_seen_ = true;
        if (count_ == 0 && c == '0') {
            if (fraction) point_--;
            return;
        }
        if (count_ < max_digits)
            digits_[count_++] = c;
        else if (c != '0')
            sticky_ = true;
        if (!fraction) point_++;
    }

    State state_ = START;
    bool negative_ = false, exp_negative_ = false;
    bool digits_seen_ = false, sticky_ = false, dangling_ = false;
    char digits_[max_digits];
    int count_ = 0;
    int64_t point_ = 0, exponent_ = 0;
};

// The exact conversion of the number text [s, s + n), whatever its length.
double exact_value(const char *s, size_t n) {
    char text[1100];
    if (n < sizeof text) {
        memcpy(text, s, n);
        text[n] = '\0';
        return strtod(text, nullptr);
    }
    LongDecimal d;
    for (size_t k = 0; k < n; k++) d.push(s[k]);
    d.finish();
    return d.value();
}

enum Scan {
    SCAN_VALUE,  // converted; *stop is the end of the number
    SCAN_NONE,   // nothing converts here
    SCAN_EXACT,  // a number ends at *stop; the quick way cannot round it
    SCAN_SHORT,  // the number may go on past `end`: more text is needed
};

// Scans the number at s. `complete` tells that the text ends at `end`;
// otherwise a number that reaches `end` might go on. With `Sentinel`, *end
// holds a character that no number contains, and stops every loop there.
template <bool Sentinel>
inline Scan scan(const char *s, const char *end, bool complete, double *out,
                 const char **stop) {
    auto in = [end](const char *q) { return Sentinel || q < end; };
    const char *p = s;
    bool negative = false;
    if (in(p) && (*p == '+' || *p == '-')) negative = *p++ == '-';
    uint64_t man = 0;  // the first 19 significant digits
    int sig = 0;
    bool many = false;  // more significant digits than man holds
    int64_t e10 = 0;
    bool digits = false;
    while (in(p) && *p == '0') p++, digits = true;
    for (; in(p) && is_digit(*p); p++) {
        digits = true;
        if (sig < 19)
            man = man * 10 + (uint64_t)(*p - '0'), sig++;
        else
            many = true;
    }
    if (in(p) && *p == '.') {
        p++;
        if (sig == 0)
            for (; in(p) && *p == '0'; p++) digits = true, e10--;
        for (; in(p) && is_digit(*p); p++) {
            digits = true;
            if (sig < 19)
                man = man * 10 + (uint64_t)(*p - '0'), sig++, e10--;
            else
                many = true;
        }
    }
    if (p == end && !complete) return SCAN_SHORT;
    if (!digits) return SCAN_NONE;
    if (in(p) && (*p == 'e' || *p == 'E')) {
        const char *q = p + 1;
        bool exp_negative = false;
        if (in(q) && (*q == '+' || *q == '-')) exp_negative = *q++ == '-';
        if (q == end && !complete) return SCAN_SHORT;
        if (in(q) && is_digit(*q)) {
            int64_t x = 0;
            for (; in(q) && is_digit(*q); q++)
                if (x < 100000000) x = x * 10 + (*q - '0');
            if (q == end && !complete) return SCAN_SHORT;
            e10 += exp_negative ? -x : x;
            p = q;
        }
    }
    *stop = p;
    if (many) return SCAN_EXACT;
    double v;
    if (man == 0) {
        v = 0.0;
    } else if (man <= ((uint64_t)1 << 53) && e10 >= -22 && e10 <= 22) {
        // Both factors exact, so the one rounding is the correct one.
        v = (double)man;
        v = e10 < 0 ? v / exact_pow10[-e10] : v * exact_pow10[e10];
    } else if (!product_value(man, e10, &v)) {
        return SCAN_EXACT;
    }
    *out = negative ? -v : v;
    return SCAN_VALUE;
}

}  // namespace

size_t parse_decimal(const char *s, const char *end, double *value) {
    const char *stop = s;
    double v = 0;
    switch (scan<false>(s, end, true, &v, &stop)) {
    case SCAN_NONE:
    case SCAN_SHORT:
        return 0;
    case SCAN_EXACT:
        v = exact_value(s, (size_t)(stop - s));
        break;
    case SCAN_VALUE:
        break;
    }
    *value = v;
    return (size_t)(stop - s);
}

TableReader::TableReader(const char *path, size_t block) {
    if (block < 16) block = 16;
    do {
        fd_ = open(path, O_RDONLY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        errno_ = errno;
        return;
    }
    cap_ = block;
    buf_ = (char *)malloc(cap_ + 1);  // + the sentinel after the text
    if (!buf_) die("Allocation error, mask table buffer\n");
    buf_[0] = '\0';
}

TableReader::~TableReader() {
    close();
    free(buf_);
}

bool TableReader::close() {
    if (fd_ < 0) return true;
    int r = ::close(fd_);
    fd_ = -1;
    return r == 0;
}

bool TableReader::refill() {
    if (pos_ > 0) {
        memmove(buf_, buf_ + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
        buf_[end_] = '\0';
    }
    if (eof_ || fd_ < 0) return false;
    for (;;) {
        ssize_t r = read(fd_, buf_ + end_, cap_ - end_);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            errno_ = errno;
            stuck_ = READ_ERROR;
            return false;
        }
        if (r == 0) {
            eof_ = true;
            return false;
        }
        end_ += (size_t)r;
        buf_[end_] = '\0';
        return true;
    }
}

TableReader::Result TableReader::next(double *value) {
    if (stuck_ != VALUE) return stuck_;
    if (fd_ < 0) return stuck_ = READ_ERROR;
    for (;;) {
        while (is_space(buf_[pos_])) pos_++;  // the sentinel stops it
        if (pos_ < end_) break;
        if (!refill()) {
            if (stuck_ == READ_ERROR) return stuck_;
            if (pos_ == end_) return stuck_ = END;
        }
    }
    for (;;) {
        const char *s = buf_ + pos_, *stop = s;
        double v = 0;
        switch (scan<true>(s, buf_ + end_, eof_, &v, &stop)) {
        case SCAN_NONE:
            return stuck_ = NOT_A_NUMBER;
        case SCAN_EXACT:
            v = exact_value(s, (size_t)(stop - s));
            if (std::isinf(v)) return stuck_ = INFINITE;
            // fall through
        case SCAN_VALUE:
            pos_ = (size_t)(stop - buf_);
            *value = v;
            count_++;
            return VALUE;
        case SCAN_SHORT:
            // The number runs to the end of the buffer: move it to the
            // front and read on behind it; one that fills the whole buffer
            // is taken piece by piece.
            if (pos_ == 0 && end_ == cap_) return long_number(value);
            if (!refill() && stuck_ == READ_ERROR) return stuck_;
            break;
        }
    }
}

TableReader::Result TableReader::long_number(double *value) {
    LongDecimal d;
    for (;;) {
        while (pos_ < end_ && d.push(buf_[pos_])) pos_++;
        if (pos_ < end_) break;
        if (!refill()) {
            if (stuck_ == READ_ERROR) return stuck_;
            d.finish();
            break;
        }
    }
    if (!d.converts()) return stuck_ = NOT_A_NUMBER;
    double v = d.value();
    if (std::isinf(v)) return stuck_ = INFINITE;
    *value = v;
    count_++;
    // An exponent mark without digits was consumed with the number; the
    // text after the number starts with it and does not convert.
    if (d.dangling()) stuck_ = NOT_A_NUMBER;
    return VALUE;
}

void table_open_or_die(const TableReader &table, const char *path) {
    if (!table.is_open())
        dief("%s: cannot open the mask file %s: %s\n", program_name, path,
             strerror(table.error()));
}

double table_value(TableReader &table, const char *path,
                   const char *end_message) {
    double v = 0;
    switch (table.next(&v)) {
    case TableReader::VALUE:
        return v;
    case TableReader::END:
        die(end_message);
    case TableReader::NOT_A_NUMBER:
        dief("%s: value %lld of the mask file %s is not a number, exiting\n",
             program_name, table.count() + 1, path);
    case TableReader::INFINITE:
        dief("%s: value %lld of the mask file %s is too large, exiting\n",
             program_name, table.count() + 1, path);
    case TableReader::READ_ERROR:
        break;
    }
    dief("%s: cannot read the mask file %s: %s\n", program_name, path,
         strerror(table.error()));
}
