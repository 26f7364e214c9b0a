/* Links the launcher with its resource section last, after the relocations,
   so that the packer can rebuild the resources at any size without moving
   anything else. Placing .reloc before .rsrc is the only change to the
   default script: every other section keeps its address and bytes. */
SECTIONS
{
  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
  }
}
INSERT BEFORE .rsrc;
