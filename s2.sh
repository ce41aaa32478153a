cd /work/wt/progress/examples
printf "$ kivro count.bas -a -c=1\n"
KIVRO_COM1=/tmp/tt/com1b /kivro count.bas -a -c=1
read x
