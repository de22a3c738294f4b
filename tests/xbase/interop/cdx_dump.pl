#!/usr/bin/perl
# Lists every tag of a compound index as another xBase reader sees it:
#   tag NAME
#   <key bytes in hex> <record number>
# Keys come back without the trailing filler the index leaves out.
use strict;
use warnings;
use XBase::Index;

my $file = shift or die "usage: $0 file.cdx\n";
my $top = XBase::Index->new($file, type => 'C')
  or die "cannot open $file: " . XBase::Index->errstr . "\n";
my @tags = $top->tags;
for my $tag (@tags) {
  my $ix = XBase::Index->new($file, tag => $tag, type => 'C')
    or die "cannot open tag $tag: " . XBase::Index->errstr . "\n";
  print "tag $tag\n";
  $ix->prepare_select;
  while (my ($key, $recno) = $ix->fetch) {
    print unpack('H*', $key), " $recno\n";
  }
}
